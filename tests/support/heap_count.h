// Every block a test binary linked with this allocates through operator new,
// counted as the heap it takes (with glibc's bookkeeping), and while one
// piece of work is watched the most in use since it began, and the most
// beyond what it had taken from its room by then. Under a sanitizer, whose
// allocator lays out the heap its own way, nothing is counted.
#pragma once

#include <cstddef>

namespace orvane::testing::heap_count {

struct Seen {
  long long most = 0;
  long long most_untaken = 0;
  long long most_untaken_in_stage = 0;  // since `stage`, beyond what it took
};

// Watches from now on; `taken_so_far` is read as the work takes from its room.
void watch(const std::size_t& taken_so_far);
// From here on, what is in use beyond what was in use now is also set
// against what is taken from now on (a later stage of one piece of work).
void stage(const std::size_t& taken_from_now);
Seen stop();

}  // namespace orvane::testing::heap_count
