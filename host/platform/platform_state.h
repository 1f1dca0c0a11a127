// The stand-in's side of the Win32 and C runtime calls that modules make: the files it
// opens for them behind Win32 file handles, whether a debugger is attached, fault plans
// for the file calls, and the runtime's random numbers.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace standin {

class Platform {
 public:
  static Platform& Get();

  enum OpenMode {
    kOpenRead,    // an existing file, read only
    kOpenWrite,   // created or truncated, read and write
    kOpenUpdate,  // an existing file, read and write
  };
  // The handle a module receives (as the host's fileHandle), or NULL when the file
  // cannot be opened. The position starts at 0.
  void* Open(const std::string& path, OpenMode mode);
  bool Close(void* handle);
  // The POSIX descriptor behind a handle; -1 when the handle is unknown.
  int Descriptor(void* handle) const;
  int OpenFiles() const;

  // What IsDebuggerPresent answers (false unless a test says otherwise).
  bool debuggerPresent = false;

  // The C runtime's rand as the Windows runtime has it: state = state · 214013 + 2531011,
  // answering bits 16 to 30 (0..0x7FFF). One state for the process, 1 at the start and
  // after every Reset, as in a runtime that nobody seeded.
  int32_t CrtRand();
  // What srand would do (for tests that want another sequence).
  void SeedCrtRand(uint32_t seed);

  // ----- The open-file dialog (GetOpenFileNameA) -----
  // What a module asked the dialog with.
  struct OpenFileRequest {
    uint32_t structSize;
    void* owner;
    std::string filter;       // the texts with their zeros, up to the second zero that ends them
    uint32_t filterIndex;
    uint32_t maxFile;
    uint32_t flags;
    std::string initialFile;  // what the file buffer held; "(none)" without a buffer
  };
  std::vector<OpenFileRequest> openFileRequests;
  // The user's answers, one per dialog, in order: a path chosen, or a cancelled dialog.
  void QueueOpenFileAnswer(const std::string& path);
  void QueueOpenFileCancel();
  // False when no answer is left.
  bool NextOpenFileAnswer(std::string* path, bool* chosen);

  // Closes every file and forgets the settings and the dialog's script (runs on every
  // Host::Reset).
  void Reset();

 private:
  Platform();
  mutable std::mutex mutex_;
  std::map<void*, std::unique_ptr<int>> files_;  // the handle is the address of the descriptor
  std::deque<std::pair<std::string, bool>> openFileAnswers_;
  uint32_t randState_ = 1;
};

// Fault plans of the file calls ("SetFilePointer", "GetFileSize", "ReadFile",
// "WriteFile"), whose calls are counted from 1 as every service's:
// the Nth call fails as the system reports failure,
void FailFileCallAt(const std::string& call, int n);
// or (ReadFile, WriteFile) moves at most `bytes` bytes and reports success.
void ShortTransferAt(const std::string& call, int n, uint32_t bytes);

// A planned fault of a file call, decoded.
struct FileFault {
  bool fails = false;
  bool limited = false;
  uint32_t limit = 0;
};
FileFault DecodeFileFault(int32_t code);

}  // namespace standin
