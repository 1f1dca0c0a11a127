// What every reader's libFuzzer harness does around the module: loads the built module
// once through the stand-in, puts each input into the file the host opens, and after the
// run ends it as a crash when the host saw a misuse or a block was left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "module_loader.h"

namespace fuzz {

// The module `name`.KMX, loaded on the first call; the program ends when it cannot be.
const standin::Module& LoadModule(const char* name);
// Writes the input to this process's own file (in /dev/shm when it can) ending in
// `extension`; its path.
const std::string& WriteInput(const uint8_t* data, size_t size, const char* extension);
// Prints `why` and ends the run as a crash.
[[noreturn]] void Fail(const std::string& why);
// A misuse the host saw: a crash.
void CheckNoMisuse();
// A misuse, or a block of the handle manager still live beyond the resources (after a
// format module's read, which leaves nothing to the host): a crash.
void CheckHostAtRest();

}  // namespace fuzz
