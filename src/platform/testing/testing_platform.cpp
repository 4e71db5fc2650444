/*
 * Keeps the screen cells, the files and the keyboard in memory. WaitForInput moves script steps
 * into the key buffer, and ReadKey takes keys out of it. File calls go from handle to path and
 * from path to bytes, faults and counts, so two handles on one file share its contents and counts
 * but not their positions. Two sizes are kept, the terminal's and the one the program last laid
 * out; the cells follow the second.
 */
#include "platform/testing/testing_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tl {

TestingPlatform::TestingPlatform() : cells_(kScreenCells, MakeCell(' ', 0x07)) {}

TestingPlatform::~TestingPlatform() {
  int pending = PendingChecks();
  if (pending > 0 && !endsAnywhere_) {
    std::fprintf(stderr, "testing platform: %d scripted check(s) never reached; the program ended first\n", pending);
    std::abort();
  }
}

int TestingPlatform::PendingChecks() const {
  // Counting stops at the first EndsHere step, so checks queued behind it do not make the
  // destructor abort.
  int pending = 0;
  for (const Step& step : script_) {
    if (step.end) break;
    if (step.check) ++pending;
  }
  return pending;
}

void TestingPlatform::EndsHere() { script_.push_back(Step{{}, nullptr, true}); }

void TestingPlatform::AddFile(const std::string& path, std::vector<uint8_t> bytes) {
  files_[path] = std::move(bytes);
}

void TestingPlatform::SetProgram(const std::string& path, std::vector<uint8_t> bytes) {
  programPath_ = path;
  AddFile(path, std::move(bytes));
}

void TestingPlatform::FillScreen(uint16_t cell) { std::fill(cells_.begin(), cells_.end(), cell); }

void TestingPlatform::Keys(std::initializer_list<KeyCode> keys) {
  for (KeyCode k : keys) script_.push_back(Step{{k}, nullptr});
}

void TestingPlatform::Type(const std::string& text) {
  // Going through uint8_t keeps a character such as 0x84 at 132; where char is signed it would
  // turn negative first.
  for (char c : text) script_.push_back(Step{{static_cast<KeyCode>(static_cast<uint8_t>(c))}, nullptr});
}

void TestingPlatform::Batch(std::vector<KeyCode> keys) { script_.push_back(Step{std::move(keys), nullptr}); }

void TestingPlatform::Check(std::function<void()> check) { script_.push_back(Step{{}, std::move(check)}); }

void TestingPlatform::Typeahead(std::vector<KeyCode> keys) {
  for (KeyCode k : keys) buffer_.push_back(k);
}

void TestingPlatform::Resize(int16_t rows, int16_t columns) {
  Step step{{}, nullptr};
  step.rows = rows;
  step.columns = columns;
  script_.push_back(std::move(step));
}

void TestingPlatform::SetScreenSize(int16_t rows, int16_t columns) {
  if (rows > rows_ || columns > columns_ || rows < 1 || columns < 1) {
    std::fprintf(stderr, "testing platform: laid out on %dx%d, larger than the screen's %dx%d\n", columns, rows,
                 columns_, rows_);
    std::abort();
  }
  if (rows == layoutRows_ && columns == layoutColumns_) return;
  // The cells both sizes share stay where they are.
  std::vector<uint16_t> cells(static_cast<size_t>(rows) * static_cast<size_t>(columns), MakeCell(' ', 0x07));
  for (int r = 0; r < std::min<int>(rows, layoutRows_); ++r) {
    for (int c = 0; c < std::min<int>(columns, layoutColumns_); ++c) {
      // The row stride differs between the two sizes: going from 80 to 100 columns, the first cell
      // of the second row moves from index 80 to index 100.
      cells[static_cast<size_t>(r * columns + c)] = cells_[static_cast<size_t>(r * layoutColumns_ + c)];
    }
  }
  // This replaces the storage, so a pointer from VideoCells taken before a change of size is no
  // longer valid. The early return for an unchanged size keeps it valid.
  cells_ = std::move(cells);
  layoutRows_ = rows;
  layoutColumns_ = columns;
}

std::string TestingPlatform::RowText(int row) const { return Text(row, 1, layoutColumns_); }

std::string TestingPlatform::Text(int row, int column, int length) const {
  std::string text;
  if (row < 1 || row > layoutRows_ || column < 1) return text;
  for (int i = 0; i < length && column + i <= layoutColumns_; ++i) {
    // Rows and columns count from 1: at 80 columns, row 2 and column 5 give index 84. The loop
    // condition cuts the text at the right edge, so it never runs on into the next row.
    const int index = (row - 1) * layoutColumns_ + (column - 1) + i;
    text.push_back(static_cast<char>(cells_[static_cast<size_t>(index)] & 0xFF));
  }
  return text;
}

uint16_t TestingPlatform::CellAt(int row, int column) const {
  // Off the screen laid out: no character, no attribute.
  if (row < 1 || row > layoutRows_ || column < 1 || column > layoutColumns_) return 0;
  return cells_[static_cast<size_t>((row - 1) * layoutColumns_ + column - 1)];
}

uint8_t TestingPlatform::AttrAt(int row, int column) const { return static_cast<uint8_t>(CellAt(row, column) >> 8); }

uint8_t TestingPlatform::CharAt(int row, int column) const {
  return static_cast<uint8_t>(CellAt(row, column) & 0xFF);
}

bool TestingPlatform::SpanHasAttr(int row, int column, int length, uint8_t attr) const {
  // An empty span passes. Cells off the screen read as attribute 0, so a span that runs past the
  // edge fails unless 0 is asked for.
  for (int i = 0; i < length; ++i) {
    if (AttrAt(row, column + i) != attr) return false;
  }
  return true;
}

// The pointer leads to the stored bytes, not a copy: later writes show through it, and RemoveFile
// ends its life.
const std::vector<uint8_t>* TestingPlatform::FileBytes(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

const TestingPlatform::Faults* TestingPlatform::FaultsOf(const std::string& path) const {
  auto it = faults_.find(path);
  return it == faults_.end() ? nullptr : &it->second;
}

int TestingPlatform::OpenFiles() const { return static_cast<int>(open_.size()); }

int16_t TestingPlatform::OpenRead(std::string_view path) {
  auto it = files_.find(std::string(path));
  if (it == files_.end()) {
    lastError_ = 2;
    return -1;
  }
  lastError_ = 0;
  int16_t handle = nextHandle_++;
  // The handle keeps the path and no bytes, so each read sees what the file holds at that moment.
  open_[handle] = OpenFile{std::string(path), false, 0, false, {}};
  return handle;
}

int16_t TestingPlatform::CreateFile(std::string_view path) {
  std::string name(path);
  const Faults* f = FaultsOf(name);
  // The attempt is counted before it is judged, and failed ones count too: with failCreate set and
  // failCreates at 2, the first two fail and the third succeeds. A failCreates of 0 makes them all
  // fail.
  int creates = ++counts_[name].creates;
  if (name.empty() || name.back() == '/' ||
      (f && f->failCreate && (f->failCreates == 0 || creates <= f->failCreates))) {
    lastError_ = 3;
    return -1;
  }
  // An existing file is emptied only here, after the failure checks, so a failed creation leaves
  // its old contents.
  files_[name].clear();
  lastError_ = 0;
  int16_t handle = nextHandle_++;
  open_[handle] = OpenFile{name, true, 0, false, {}};
  return handle;
}

int32_t TestingPlatform::ReadFile(int16_t handle, uint8_t* buffer, int32_t count) {
  auto it = open_.find(handle);
  if (it == open_.end() || count < 0) {
    lastError_ = 6;
    return -1;
  }
  const Faults* f = FaultsOf(it->second.path);
  int reads = ++counts_[it->second.path].reads;
  // Numbers start at 1, so the default failRead of 0 matches no read. With failReadsAfter at 2,
  // reads 1 and 2 succeed and the third fails, as do those after it.
  if (f && ((f->failReadsAfter >= 0 && reads > f->failReadsAfter) || reads == f->failRead)) {
    lastError_ = 30;
    return -1;
  }
  if (f && f->readLimit >= 0) count = std::min(count, f->readLimit);
  const std::vector<uint8_t>& bytes = files_[it->second.path];
  int32_t available = std::max<int32_t>(0, static_cast<int32_t>(bytes.size()) - it->second.position);
  // With 10 bytes in the file, the position at 8 and a count of 5, the read gives 2 bytes; the
  // next gives 0 without an error, which marks the end of the file.
  int32_t n = std::min(count, available);
  std::copy_n(bytes.begin() + it->second.position, n, buffer);
  it->second.position += n;
  bytesRead_ += n;
  lastError_ = 0;
  return n;
}

int32_t TestingPlatform::WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) {
  auto it = open_.find(handle);
  if (it == open_.end() || !it->second.writing) {
    lastError_ = 6;
    return -1;
  }
  const Faults* f = FaultsOf(it->second.path);
  int writes = ++counts_[it->second.path].writes;
  // The callback runs before the faults are applied, so it is called for a write that then fails
  // as well.
  int32_t limit = (f && f->onWrite) ? f->onWrite(writes) : -1;
  if (f && f->failWrites) {
    lastError_ = 29;
    return -1;
  }
  // Looked up after the callback, which may remove the file; a reference taken earlier would then
  // dangle.
  std::vector<uint8_t>& bytes = files_[it->second.path];
  int32_t n = count;
  if (limit >= 0) n = std::min(n, limit);
  // With a capacity of 10 and 8 bytes stored, a write of 5 takes 2, and the one after it fails. An
  // empty write to a full file still succeeds.
  if (f && f->capacity >= 0) {
    // A full disk takes what still fits, then refuses.
    n = std::min(n, std::max<int32_t>(0, f->capacity - static_cast<int32_t>(bytes.size())));
    if (n == 0 && count > 0) {
      lastError_ = 29;
      return -1;
    }
  }
  // Writes append at the end; the handle's position plays no part in them.
  bytes.insert(bytes.end(), buffer, buffer + n);
  lastError_ = 0;
  return n;
}

bool TestingPlatform::SeekFile(int16_t handle, int32_t offset) {
  auto it = open_.find(handle);
  const Faults* f = it == open_.end() ? nullptr : FaultsOf(it->second.path);
  int seeks = it == open_.end() ? 0 : ++counts_[it->second.path].seeks;
  // A refused seek is still counted when the handle is open, and it leaves the position where it
  // was.
  if (it == open_.end() || offset < 0 || (f && f->failSeeksAfter >= 0 && seeks > f->failSeeksAfter)) {
    lastError_ = 25;
    return false;
  }
  it->second.position = offset;
  lastError_ = 0;
  return true;
}

int32_t TestingPlatform::FileLength(int16_t handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) {
    lastError_ = 6;
    return -1;
  }
  lastError_ = 0;
  return static_cast<int32_t>(files_[it->second.path].size());
}

std::span<const uint8_t> TestingPlatform::MapFile(int16_t handle) {
  auto it = open_.find(handle);
  const Faults* f = it == open_.end() ? nullptr : FaultsOf(it->second.path);
  // Mapping needs faults set for the path with mapBytes at 0 or more, and a handle opened for
  // reading. Otherwise the span is empty and the caller has to read instead.
  if (f == nullptr || f->mapBytes < 0 || it->second.writing) return {};
  // The bytes are copied once per mapping: a second call returns the same copy, and changes to the
  // file do not show in it until it is unmapped and mapped again. The span lasts until UnmapFile
  // or CloseFile.
  if (!it->second.mapped) {
    const std::vector<uint8_t>& bytes = files_[it->second.path];
    const size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(f->mapBytes));
    it->second.mapping.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    it->second.mapped = true;
  }
  return std::span<const uint8_t>(it->second.mapping.data(), it->second.mapping.size());
}

void TestingPlatform::UnmapFile(int16_t handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return;
  it->second.mapped = false;
  // Assigning a new vector gives up the buffer, where clear() would keep it, so a span used after
  // unmapping points at freed memory.
  it->second.mapping = std::vector<uint8_t>();
}

int TestingPlatform::MappedFiles() const {
  return static_cast<int>(std::count_if(open_.begin(), open_.end(), [](const auto& f) { return f.second.mapped; }));
}

bool TestingPlatform::CloseFile(int16_t handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) {
    lastError_ = 6;
    return false;
  }
  const Faults* f = FaultsOf(it->second.path);
  // The handle is gone even when the close then reports failure, so closing it again gives error
  // 6. The faults pointer belongs to another map and outlives the erase.
  open_.erase(it);
  bool ok = !(f && f->failClose);
  lastError_ = ok ? 0 : 29;
  return ok;
}

KeyCode TestingPlatform::ReadKey() {
  if (buffer_.empty()) return 0;
  KeyCode key = buffer_.front();
  buffer_.pop_front();
  // WaitForInput checks the cap only once the script has run out; this higher limit also stops a
  // program that keeps reading without getting there. The wider type keeps the doubling from
  // overflowing for a large cap.
  if (++keysRead_ > static_cast<int64_t>(keyCap_) * 2) {
    std::fprintf(stderr, "testing platform: the program does not end\n");
    std::abort();
  }
  return key;
}

void TestingPlatform::WaitForInput() {
  ++waits_;
  // Keys already in the buffer end the wait without touching the script. A step that holds only a
  // check adds no key, so the loop goes on to the next step within the same wait.
  while (buffer_.empty()) {
    if (script_.empty()) {
      if (keysRead_ > keyCap_) {
        std::fprintf(stderr, "testing platform: more than %d keys read\n", keyCap_);
        std::abort();
      }
      buffer_.push_back(27);
      return;
    }
    if (script_.front().end) {
      std::fprintf(stderr, "testing platform: the program asked for a key where the script says it ends\n");
      std::abort();
    }
    // The step is taken off the script before its check runs, so the check may add steps, and
    // PendingChecks no longer counts it.
    Step step = std::move(script_.front());
    script_.pop_front();
    if (step.check) step.check();
    for (KeyCode k : step.keys) buffer_.push_back(k);
    // A change of size ends the wait even with an empty buffer, so a ReadKey after it can return
    // 0.
    if (step.rows != 0) {
      // The program notices the new size when it looks again.
      SetTerminalSize(step.rows, step.columns);
      return;
    }
  }
}

}  // namespace tl
