#include "client/suspend.h"

namespace orvane::client::suspend_detail {
namespace {
thread_local boost::asio::yield_context* running = nullptr;
}

boost::asio::yield_context* current() { return running; }
void set_current(boost::asio::yield_context* yield) { running = yield; }

}  // namespace orvane::client::suspend_detail
