// Linked into both programs: while one runs, it holds a named mutex, by which the setup and the
// uninstaller know that its files are in use. Windows releases it when the process ends, however
// it ends, so nothing here closes it.
#include <windows.h>

namespace {

[[maybe_unused]] const HANDLE g_running = ::CreateMutexW(nullptr, FALSE, L"" GEMVALO_RUNNING_MUTEX);

} // namespace
