/*
 * Passes the arguments to runApplication() and exits with its result.
 */
#include "app/Application.h"

int main(int argc, char **argv)
{
    return lumora::runApplication(argc, argv);
}
