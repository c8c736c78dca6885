/*
 * Builds a new collator on each call, with Chinese locale, numeric and case-insensitive
 * comparison.
 */
#include "text/NameOrder.h"

#include <QLocale>

namespace lumora::text {

QCollator nameCollator()
{
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace lumora::text
