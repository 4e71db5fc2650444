// Files and the printer on Linux. Files are ordinary POSIX files; the
// device names PRN and LPT1..LPT3 open the printer instead.
#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#ifdef TOMELARK_HAVE_CUPS
#include <cups/cups.h>
#endif

#include "screen/cp437.h"

namespace tl {
namespace {
bool IsPrinterName(std::string_view path) {
  if (!path.empty() && path.back() == ':') path.remove_suffix(1);
  std::string upper(path);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "PRN" || upper == "LPT1" || upper == "LPT2" || upper == "LPT3";
}

#ifdef TOMELARK_HAVE_CUPS
// The print job's bytes as the print system's text filters want them:
// UTF-8, each byte the glyph it shows on the screen (0x00 a blank), except
// the line ends and the form feed, which keep their meaning.
std::string PrinterText(const uint8_t* buffer, int32_t count) {
  std::string text;
  text.reserve(static_cast<size_t>(count) + 16);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t byte = buffer[i];
    if (byte == '\r' || byte == '\n' || byte == '\f') {
      text += static_cast<char>(byte);
    } else {
      AppendCp437Glyph(text, byte);
    }
  }
  return text;
}

// A print server that does not answer is given up on rather than waited
// for: the program would hang with the print status on the screen.
constexpr int kPrintConnectMs = 5000;
constexpr double kPrintAnswerSeconds = 10.0;
constexpr const char* kJobTitle = "Tomelark Viewer";

// The timeout callback: gives up, and tells the job that the server did
// not answer.
int GiveUpWaiting(http_t*, void* silent) {
  *static_cast<bool*>(silent) = true;
  return 0;
}

// The queue chosen in the environment, or empty for the default queue.
std::string ChosenQueue() {
  for (const char* variable : {"PRINTER", "LPDEST"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}
#endif

}  // namespace

#ifdef TOMELARK_HAVE_CUPS
struct PosixFiles::PrinterJob {
  http_t* http = nullptr;
  std::string queue;
  int id = 0;
  bool serverSilent = false;  // the server let a request time out
  bool failed = false;        // a write went wrong: the job cannot be completed
};
#else
struct PosixFiles::PrinterJob {};
#endif

PosixFiles::PosixFiles() { files_.fill(-1); }

PosixFiles::~PosixFiles() {
  if (printer_ != nullptr) ClosePrinter();
  for (int fd : files_) {
    if (fd >= 0) close(fd);
  }
}

int PosixFiles::Descriptor(int16_t handle) {
  if (handle < 0 || handle >= kMaxFiles || files_[handle] < 0) {
    lastError_ = EBADF;
    return -1;
  }
  return files_[handle];
}

int16_t PosixFiles::AddDescriptor(int fd) {
  for (int16_t handle = 0; handle < kMaxFiles; ++handle) {
    if (files_[handle] == -1) {
      files_[handle] = fd;
      lastError_ = 0;
      return handle;
    }
  }
  close(fd);
  lastError_ = EMFILE;
  return -1;
}

int16_t PosixFiles::OpenRead(std::string_view path) {
  // A name with a NUL in it would open a different, shorter name.
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    lastError_ = ENOENT;
    return -1;
  }
  const std::string name(path);
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = static_cast<int16_t>(errno);
    return -1;
  }
  return AddDescriptor(fd);
}

int16_t PosixFiles::OpenPrinter() {
  if (printer_ != nullptr) {
    lastError_ = EBUSY;
    return -1;
  }
  int16_t handle = 0;
  while (handle < kMaxFiles && files_[handle] != -1) ++handle;
  if (handle == kMaxFiles) {
    lastError_ = EMFILE;
    return -1;
  }
#ifdef TOMELARK_HAVE_CUPS
  // A connection of our own, so that a server that stops answering ends
  // the job instead of blocking the program.
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kPrintConnectMs, nullptr);
  if (http == nullptr) {
    lastError_ = ENODEV;
    return -1;
  }
  auto job = std::make_unique<PrinterJob>();
  job->http = http;
  httpSetTimeout(http, kPrintAnswerSeconds, GiveUpWaiting, &job->serverSilent);

  // "queue/instance" names an instance with options of its own (lpoptions).
  const std::string chosen = ChosenQueue();
  const size_t slash = chosen.find('/');
  const std::string queue = chosen.substr(0, slash);
  const std::string instance = slash == std::string::npos ? "" : chosen.substr(slash + 1);
  const char* name = queue.empty() ? nullptr : queue.c_str();
  const char* instanceName = instance.empty() ? nullptr : instance.c_str();
  // The queues the server has, through this connection. cupsGetNamedDest
  // would also look for printers on the network, but over a connection
  // of its own without the time limit, so it is asked only when the server
  // answers and does not know the name.
  cups_dest_t* dests = nullptr;
  int destCount = cupsGetDests2(http, &dests);
  cups_dest_t* dest = cupsGetDest(name, instanceName, destCount, dests);
  if (dest == nullptr && name != nullptr && !job->serverSilent) {
    cupsFreeDests(destCount, dests);
    dests = cupsGetNamedDest(http, name, instanceName);
    destCount = dests != nullptr ? 1 : 0;
    dest = dests;
  }
  if (dest == nullptr) {
    cupsFreeDests(destCount, dests);
    httpClose(http);
    lastError_ = ENODEV;
    return -1;
  }
  // The queue's default options go with the job, as they do with lp.
  int optionCount = 0;
  cups_option_t* options = nullptr;
  for (int i = 0; i < dest->num_options; ++i) {
    optionCount = cupsAddOption(dest->options[i].name, dest->options[i].value, optionCount, &options);
  }
  job->queue = dest->name;
  cupsFreeDests(destCount, dests);
  job->id = cupsCreateJob(http, job->queue.c_str(), kJobTitle, optionCount, options);
  cupsFreeOptions(optionCount, options);
  if (job->id <= 0) {
    httpClose(http);
    lastError_ = EIO;
    return -1;
  }
  if (cupsStartDocument(http, job->queue.c_str(), job->id, kJobTitle, CUPS_FORMAT_TEXT, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(http, job->queue.c_str(), job->id, 0);
    httpClose(http);
    lastError_ = EIO;
    return -1;
  }
  printer_ = std::move(job);
  files_[handle] = kPrinterEntry;
  lastError_ = 0;
  return handle;
#else
  // Built without the print system's library: there is no printer.
  lastError_ = ENOSYS;
  return -1;
#endif
}

int32_t PosixFiles::WritePrinter(const uint8_t* buffer, int32_t count) {
#ifdef TOMELARK_HAVE_CUPS
  if (!printer_->failed) {
    const std::string text = PrinterText(buffer, count);
    if (text.empty() ||
        cupsWriteRequestData(printer_->http, text.data(), text.size()) == HTTP_STATUS_CONTINUE) {
      lastError_ = 0;
      return count;
    }
    printer_->failed = true;
  }
#else
  (void)buffer;
  (void)count;
#endif
  lastError_ = EIO;
  return -1;
}

bool PosixFiles::ClosePrinter() {
  bool complete = false;
#ifdef TOMELARK_HAVE_CUPS
  // Anything in the successful-ok range of IPP status codes.
  const ipp_status_t status = cupsFinishDocument(printer_->http, printer_->queue.c_str());
  complete = !printer_->failed && status < IPP_STATUS_REDIRECTION_OTHER_SITE;
  httpClose(printer_->http);
#endif
  printer_.reset();
  lastError_ = complete ? 0 : EIO;
  return complete;
}

int16_t PosixFiles::CreateFile(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    lastError_ = ENOENT;
    return -1;
  }
  // Without a printer the device name stays the printer's: the first
  // write fails and offers a retry, rather than a file PRN appearing.
  if (IsPrinterName(path)) return OpenPrinter();
  const std::string name(path);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    lastError_ = static_cast<int16_t>(errno);
    return -1;
  }
  return AddDescriptor(fd);
}

int32_t PosixFiles::ReadFile(int16_t handle, uint8_t* buffer, int32_t count) {
  const int fd = Descriptor(handle);
  if (fd < 0) return -1;
  if (count < 0 || (buffer == nullptr && count > 0)) {
    lastError_ = EINVAL;
    return -1;
  }
  int32_t total = 0;
  while (total < count) {
    const ssize_t n = read(fd, buffer + total, static_cast<size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = static_cast<int16_t>(errno);
      return -1;
    }
    if (n == 0) break;  // end of file
    total += static_cast<int32_t>(n);
  }
  lastError_ = 0;
  return total;
}

int32_t PosixFiles::WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) {
  const bool printer = handle >= 0 && handle < kMaxFiles && files_[handle] == kPrinterEntry;
  const int fd = printer ? -1 : Descriptor(handle);
  if (!printer && fd < 0) return -1;
  if (count < 0 || (buffer == nullptr && count > 0)) {
    lastError_ = EINVAL;
    return -1;
  }
  if (printer) return WritePrinter(buffer, count);
  int32_t total = 0;
  while (total < count) {
    const ssize_t n = write(fd, buffer + total, static_cast<size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // A full disk takes part of the bytes. The caller writes them all
      // again on a retry, so in a file the part is taken back: it would
      // otherwise be there twice.
      struct stat info;
      if (total > 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t start = lseek(fd, -static_cast<off_t>(total), SEEK_CUR);
        if (start >= 0 && ftruncate(fd, start) == 0) total = 0;
      }
      lastError_ = static_cast<int16_t>(error);
      // A short count tells the caller that not everything went out.
      return total > 0 ? total : -1;
    }
    total += static_cast<int32_t>(n);
  }
  lastError_ = 0;
  return total;
}

bool PosixFiles::SeekFile(int16_t handle, int32_t offset) {
  const int fd = Descriptor(handle);
  if (fd < 0) return false;
  if (offset < 0) {
    lastError_ = EINVAL;
    return false;
  }
  if (lseek(fd, offset, SEEK_SET) < 0) {
    lastError_ = static_cast<int16_t>(errno);
    return false;
  }
  lastError_ = 0;
  return true;
}

int32_t PosixFiles::FileLength(int16_t handle) {
  const int fd = Descriptor(handle);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    lastError_ = static_cast<int16_t>(errno);
    return -1;
  }
  if (info.st_size > INT32_MAX) {
    lastError_ = EOVERFLOW;
    return -1;
  }
  lastError_ = 0;
  return static_cast<int32_t>(info.st_size);
}

bool PosixFiles::CloseFile(int16_t handle) {
  if (handle >= 0 && handle < kMaxFiles && files_[handle] == kPrinterEntry) {
    files_[handle] = -1;
    return ClosePrinter();
  }
  const int fd = Descriptor(handle);
  if (fd < 0) return false;
  files_[handle] = -1;
  if (close(fd) != 0) {
    lastError_ = static_cast<int16_t>(errno);
    return false;
  }
  lastError_ = 0;
  return true;
}

}  // namespace tl
