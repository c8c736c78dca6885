#pragma once

#include <QString>

#include <concepts>

// Commands that only some runs use (e-mail, printing, reading tags) live in
// modules opened on first use, so their libraries (the network stack and
// keyring, the print system, TagLib) stay off the start. A module registers
// its entry when it is loaded; one built into the executable (as in the
// tests) registers before main(). An entry is a struct of function pointers
// that carries its module's name, so a name can only ever be asked for as the
// entry it registers:
//   struct SongTagsModule { static constexpr char Name[] = "tags"; ... };
namespace lumora {

template <typename Entry>
concept ModuleEntry = requires {
    { Entry::Name } -> std::convertible_to<const char *>;
};

// Called by a module as it loads; a second entry for the same name is ignored.
void registerModule(const char *name, const void *entry);

// The entry of module `name`, opening lumora-<name>.so the first time: beside
// the program, else in ../lib/lumora (an installed copy), else in the folder
// LUMORA_MODULE_DIR names. Safe from any thread. Throws lumora::Error with the
// text "无法加载程序组件 lumora-<name>" and the loader's reason.
const void *moduleEntry(const char *name);

template <ModuleEntry Entry> const Entry &module()
{
    return *static_cast<const Entry *>(moduleEntry(Entry::Name));
}

// Registers `entry` under its name when the object file defining it is loaded.
template <ModuleEntry Entry> struct ModuleRegistration
{
    explicit ModuleRegistration(const Entry &entry) { registerModule(Entry::Name, &entry); }
};

} // namespace lumora
