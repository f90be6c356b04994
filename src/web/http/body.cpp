#include "web/http/body.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>

namespace orvane::web::http {

namespace {

// Larger bodies get memory mapped for them alone.
constexpr std::size_t kMappedFrom = 128 * 1024;

bool mapped(std::size_t capacity) { return capacity > kMappedFrom; }

std::size_t whole_pages(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

char* map_pages(std::size_t pages) {
  void* mapping = ::mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(mapping);
}

}  // namespace

BodyMemory::~BodyMemory() {
  for (const auto& [data, capacity] : kept_) ::munmap(data, capacity);
}

char* BodyMemory::map(std::size_t bytes, std::size_t& capacity) {
  capacity = whole_pages(bytes);
  char* data = nullptr;
  std::size_t kept = 0;
  {
    std::lock_guard lock(mutex_);
    auto fits = std::find_if(kept_.begin(), kept_.end(), [bytes](const auto& kept) { return kept.second >= bytes; });
    if (fits != kept_.end()) {
      std::tie(data, kept) = *fits;
      kept_bytes_ -= kept;
      kept_.erase(fits);
    }
  }
  if (data == nullptr) return map_pages(capacity);
  // Cut to what was asked (out of the lock: other threads map and unmap
  // meanwhile): the pages of a kept mapping are resident, and what a body is
  // handed is what its place counts.
  if (kept > capacity) ::munmap(data + capacity, kept - capacity);
  return data;
}

void BodyMemory::unmap(char* data, std::size_t capacity) {
  {
    std::lock_guard lock(mutex_);
    if (kept_bytes_ + capacity <= keep_) {
      kept_.emplace_back(data, capacity);
      kept_bytes_ += capacity;
      return;
    }
  }
  ::munmap(data, capacity);
}

std::size_t BodyMemory::kept() const {
  std::lock_guard lock(mutex_);
  return kept_bytes_;
}

Body::Body(Body&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), expected_(other.expected_), place_(std::move(other.place_)),
      memory_(std::move(other.memory_)) {
  other.place_.reset();
}

Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    free_bytes();
    place_.reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    expected_ = other.expected_;
    place_ = std::move(other.place_);
    other.place_.reset();
    memory_ = std::move(other.memory_);
  }
  return *this;
}

Body& Body::operator=(const Body& other) {
  if (this != &other) *this = other.text();
  return *this;
}

Body& Body::operator=(std::string_view text) {
  Body replaced;
  replaced.reserve(text.size());
  if (!text.empty()) std::memcpy(replaced.data_, text.data(), text.size());
  replaced.size_ = text.size();
  return *this = std::move(replaced);
}

void Body::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  if (!mapped(bytes)) {
    auto* grown = static_cast<char*>(std::realloc(data_, bytes));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    capacity_ = bytes;
    return;
  }
  if (mapped(capacity_)) {
    // Grown in place, or its pages moved: nothing is copied.
    const std::size_t pages = whole_pages(bytes);
    void* grown = ::mremap(data_, capacity_, pages, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = pages;
    return;
  }
  std::size_t capacity = 0;
  char* grown = nullptr;
  if (memory_) {
    grown = memory_->map(bytes, capacity);
  } else {
    capacity = whole_pages(bytes);
    grown = map_pages(capacity);
  }
  if (size_ > 0) std::memcpy(grown, data_, size_);
  std::free(data_);
  data_ = grown;
  capacity_ = capacity;
}

void Body::free_bytes() noexcept {
  if (!mapped(capacity_)) {
    std::free(data_);
  } else if (memory_) {
    memory_->unmap(data_, capacity_);
  } else {
    ::munmap(data_, capacity_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
}

std::size_t Body::room_for(std::size_t bytes) const {
  // Doubling, to a size that does not depend on how the bytes were cut, and
  // never past a declared length: a body is handed memory as its bytes
  // arrive, so one byte of a long declared body holds one step, not the length.
  std::size_t wanted = std::bit_ceil(bytes);
  if (expected_ >= bytes) wanted = std::min(wanted, expected_);
  return mapped(wanted) ? whole_pages(wanted) : wanted;
}

bool Body::append(std::string_view bytes) {
  if (size_ + bytes.size() > capacity_) {
    // The place counts the memory handed out (a kept mapping is resident),
    // which is at most one step more than has arrived.
    const std::size_t room = room_for(size_ + bytes.size());
    if (place_ && !place_->grow(room - capacity_)) return false;
    reserve(room);
  }
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

Body Body::take() {
  Body taken;
  std::swap(taken.data_, data_);
  std::swap(taken.size_, size_);
  std::swap(taken.capacity_, capacity_);
  taken.memory_ = memory_;
  place_.reset();
  return taken;
}

void Body::wipe() {
  if (data_) ::explicit_bzero(data_, size_);
  free_bytes();
  place_.reset();
}

}  // namespace orvane::web::http
