#pragma once

#include <QString>

// Commands that only some runs use (e-mail, printing, reading tags) live in
// modules opened on first use, so their libraries (the network stack and
// keyring, the print system, TagLib) stay off the start. A module registers
// its entry when it is loaded; one built into the executable (as in the
// tests) registers before main().
namespace lumora {

// Called by a module as it loads; a second entry for the same name is ignored.
void registerModule(const char *name, const void *entry);

// The entry of module `name`, opening lumora-<name>.so the first time: beside
// the program, else in ../lib/lumora (an installed copy), else in the folder
// LUMORA_MODULE_DIR names. Safe from any thread. Throws lumora::Error with the
// text "无法加载程序组件 lumora-<name>" and the loader's reason.
const void *moduleEntry(const char *name);

template <typename Entry> const Entry &module(const char *name)
{
    return *static_cast<const Entry *>(moduleEntry(name));
}

// Registers `entry` under `name` when the object file defining it is loaded.
struct ModuleRegistration
{
    ModuleRegistration(const char *name, const void *entry) { registerModule(name, entry); }
};

} // namespace lumora
