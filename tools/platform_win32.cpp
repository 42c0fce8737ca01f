// SPDX-License-Identifier: BSD-2-Clause
// The platform layer for Windows. Paths arrive in UTF-8 and go to the wide
// (UTF-16) calls of the system; one longer than the classic limit of 260
// characters is made absolute and given the \\?\ prefix. Files are opened
// with CreateFileW and handed to the C runtime as descriptors.
#include "output_file.h"
#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

std::string to_utf8(const wchar_t *text, int size) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring to_wide(const std::string &text) {
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

// The path for the wide calls: as it is up to the length every call takes
// (248, that of CreateDirectoryW), else absolute with the \\?\ prefix,
// which lifts the limit (UNC paths as \\?\UNC\server\share\...).
std::wstring system_path(const std::string &path) {
  std::wstring w = to_wide(path);
  if (w.size() < 248 || w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) return w;
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return w;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// errno for the last system error, so that messages read as on POSIX.
void set_errno_from_system() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      errno = EINVAL;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    default:
      errno = EIO;
      break;
  }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int descriptor_of(HANDLE h, int flags) {
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

ac3enc::platform::FileInfo info_of(HANDLE h) {
  using ac3enc::platform::FileInfo;
  FileInfo f;
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      set_errno_from_system();
      return f;
    }
    // A console, a printer port, NUL or a pipe.
    f.kind = FileInfo::kOther;
    return f;
  }
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (!GetFileInformationByHandle(h, &bhfi)) {
    // Wine refuses it for a file it inherits as a standard handle; the
    // size still tells a file.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
      set_errno_from_system();
      return f;
    }
    f.kind = FileInfo::kRegular;
    f.size = static_cast<uint64_t>(size.QuadPart);
    f.identified = false;
    return f;
  }
  const bool directory = bhfi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  f.kind = directory ? FileInfo::kDirectory : FileInfo::kRegular;
  if (!directory) f.size = (uint64_t{bhfi.nFileSizeHigh} << 32) | bhfi.nFileSizeLow;
  f.volume = bhfi.dwVolumeSerialNumber;
  f.file = (uint64_t{bhfi.nFileIndexHigh} << 32) | bhfi.nFileIndexLow;
  return f;
}

void (*g_clean)() = nullptr;

BOOL WINAPI stop_handler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_clean();
      // What a console program stopped by Ctrl-C ends with.
      ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    default:
      return FALSE;
  }
}

}  // namespace

// The C runtime expands wildcards in the arguments (ac3enc -o DIR *.wav),
// which cmd.exe leaves to the program.
extern "C" {
int _dowildcard = -1;
}

// The arguments in UTF-16, handed on in UTF-8; standard input and output
// carry bytes, not text.
int wmain(int argc, wchar_t **argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.push_back(to_utf8(argv[i], static_cast<int>(wcslen(argv[i]))));
  std::vector<char *> pointers;
  for (std::string &a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return ac3enc::tool_main(argc, pointers.data());
}

namespace ac3enc::platform {

FileInfo file_info(const std::string &path) {
  // Opened for no access at all: enough to ask what it is, also for a
  // directory (backup semantics) or a file another program holds open.
  HANDLE h = CreateFileW(system_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return {};
  }
  const FileInfo f = info_of(h);
  CloseHandle(h);
  return f;
}

FileInfo descriptor_info(int fd) {
  const intptr_t h = _get_osfhandle(fd);
  if (h == -1) {
    errno = EBADF;
    return {};
  }
  return info_of(reinterpret_cast<HANDLE>(h));
}

size_t file_name_start(const std::string &path) {
  const size_t at = path.find_last_of("/\\:");
  return at == std::string::npos ? 0 : at + 1;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

int open_for_reading(const std::string &path) {
  // A directory opens too, so that it is refused as one, as on POSIX.
  return descriptor_of(
      CreateFileW(system_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
      _O_RDONLY);
}

int open_for_writing(const std::string &path) {
  return descriptor_of(CreateFileW(system_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                   OPEN_EXISTING, 0, nullptr),
                       _O_WRONLY);
}

bool make_directory(const std::string &path) {
  if (CreateDirectoryW(system_path(path).c_str(), nullptr)) return true;
  set_errno_from_system();
  if (errno != EEXIST && errno != EACCES) return false;
  // "C:" and "\\server" exist without being made.
  const int why = errno;
  return file_info(path).kind == FileInfo::kDirectory || (errno = why, false);
}

bool is_terminal(int fd) {
  DWORD mode = 0;
  const intptr_t h = _get_osfhandle(fd);
  return h != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(h), &mode);
}

void write_error_text(const std::string &text) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode)) {
    // The console shows UTF-16 whatever its code page; file names in any
    // script come out as they are.
    std::fflush(stderr);
    std::wstring w = to_wide(text);
    for (size_t at = 0, pos; (pos = w.find(L'\n', at)) != std::wstring::npos; at = pos + 2)
      w.insert(pos, 1, L'\r');
    DWORD done = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

const char *clear_line() {
  // Spaces over the console's width less one, so that the cursor never
  // wraps; this works in every console, also where escape sequences do not.
  static const std::string text = [] {
    CONSOLE_SCREEN_BUFFER_INFO csbi;
    int width = 80;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &csbi))
      width = csbi.srWindow.Right - csbi.srWindow.Left + 1;
    if (width < 2 || width > 512) width = 80;
    std::string line(static_cast<size_t>(width + 1), ' ');
    line.front() = line.back() = '\r';
    return line;
  }();
  return text.c_str();
}

// Windows programs replace a symbolic link like a file; the README says so.
std::string follow_links(const std::string &path) { return path; }

bool is_read_only(const std::string &path) {
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

unsigned new_file_mode() { return 0; }

size_t name_limit(const std::string &) { return 255; }

int create_temp_file(std::string &path_template) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (path_template.size() < 6 || path_template.compare(path_template.size() - 6, 6, "XXXXXX")) {
    errno = EINVAL;
    return -1;
  }
  static volatile LONG counter = 0;
  uint64_t seed = GetTickCount64() * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t x = seed ^ (static_cast<uint64_t>(InterlockedIncrement(&counter)) << 40);
    x *= 0xD6E8FEB86659FD93ull;
    for (size_t i = path_template.size() - 6; i < path_template.size(); ++i, x /= 36)
      path_template[i] = digits[x % 36];
    // FILE_SHARE_DELETE lets the stop handler remove it while it is open.
    HANDLE h = CreateFileW(system_path(path_template).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return descriptor_of(h, _O_RDWR);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      set_errno_from_system();
      return -1;
    }
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
  }
  errno = EEXIST;
  return -1;
}

int set_file_mode(int, unsigned) { return 0; }

int sync_file(int fd) { return _commit(fd); }

namespace {

// Moves `size` bytes at `offset` through read or write, and puts the
// position back where it was.
template <typename Move>
long long move_at(int fd, uint64_t offset, size_t size, Move move) {
  const long long was = _lseeki64(fd, 0, SEEK_CUR);
  if (was < 0 || _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  const int n = move(static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
  const int why = errno;
  if (_lseeki64(fd, was, SEEK_SET) < 0) return -1;
  errno = why;
  return n;
}

}  // namespace

long long read_at(int fd, void *data, size_t size, uint64_t offset) {
  return move_at(fd, offset, size, [&](unsigned n) { return _read(fd, data, n); });
}

long long write_at(int fd, const void *data, size_t size, uint64_t offset) {
  return move_at(fd, offset, size, [&](unsigned n) { return _write(fd, data, n); });
}

// MoveFileExW replaces in one step of the file system, so `to` is never
// missing; ReplaceFileW would keep the old file's attributes and access
// list but can fail half-way with the old file gone.
int replace_file(const std::string &from, const std::string &to) {
  if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  set_errno_from_system();
  return -1;
}

// Without MOVEFILE_REPLACE_EXISTING the move itself refuses an existing
// file, atomically.
int rename_no_clobber(const std::string &from, const std::string &to) {
  if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return 0;
  set_errno_from_system();
  return -1;
}

void remove_file(const std::string &path) { DeleteFileW(system_path(path).c_str()); }

// The handler runs on a thread of its own, which the system starts for each
// event. A process started with Ctrl-C disabled (CREATE_NEW_PROCESS_GROUP,
// `start /b`) gets no CTRL_C_EVENT and so goes on, as on POSIX.
void on_stop(void (*clean)()) {
  g_clean = clean;
  SetConsoleCtrlHandler(stop_handler, TRUE);
}

void end_after_closed_pipe() {
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace ac3enc::platform
