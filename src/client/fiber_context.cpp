// Sanitizer builds switch coroutine stacks through Boost.Context's ucontext
// implementation, whose switches announce themselves to AddressSanitizer and
// ThreadSanitizer. Its headers leave one thing to the library, which is built
// for the assembly switches only: each thread's record of the context running
// on it. This is that record.
#if defined(BOOST_USE_UCONTEXT)

#include <boost/context/fiber.hpp>

#include <memory>

namespace boost::context::detail {

fiber_activation_record*& fiber_activation_record::current() noexcept {
  // Starts as the thread's own context, which lives as long as the thread.
  thread_local std::unique_ptr<fiber_activation_record> thread_context = std::make_unique<fiber_activation_record>();
  thread_local fiber_activation_record* running = thread_context.get();
  return running;
}

}  // namespace boost::context::detail

#endif
