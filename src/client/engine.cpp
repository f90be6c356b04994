#include "client/engine.h"

#include <poll.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "client/cancel.h"
#include "client/suspend.h"

namespace orvane::client::engine {

namespace asio = boost::asio;

class Multi;

namespace {

// A few threads, each driving the pools assigned to it when made: a TLS
// handshake on one loop never holds up the transfers of another, while one
// multi handle is still only ever used by one thread. Pools on one loop never
// interleave inside a curl call; pools on two loops do, which is sound since
// curl reports a socket's removal before it closes it, so a number reused by
// another loop's pool is never one this loop still watches.
class Loop {
 public:
  static constexpr std::size_t kLoops = 4;

  // The loop with the fewest pools at the moment: a new pool joins it (and
  // counts itself), a pause's timer, which touches no pool, just runs there.
  static Loop& pick() {
    static std::array<Loop*, kLoops> loops = [] {
      std::array<Loop*, kLoops> all{};
      for (auto& l : all) l = new Loop;  // never destroyed: pools may outlive static destruction
      return all;
    }();
    Loop* best = loops[0];
    for (Loop* l : loops)
      if (l->pools_.load(std::memory_order_relaxed) < best->pools_.load(std::memory_order_relaxed)) best = l;
    return *best;
  }

  asio::io_context& io() { return io_; }
  void add_pool() { pools_.fetch_add(1, std::memory_order_relaxed); }
  void drop_pool() { pools_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  Loop() {
    std::thread([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          // A handler's exception must not end every transfer of the process.
        }
      }
    }).detach();
  }
  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  std::atomic<std::size_t> pools_{0};
};

// One transfer as the loop sees it: it ends exactly once, by completing or by
// being abandoned, whichever comes first. Shared by the waiting call, the loop
// and the cancellation's hook, and touched only on the loop once started: the
// waiting frame may be gone by the time any of them runs.
struct Transfer {
  CURL* easy = nullptr;
  std::move_only_function<void(std::optional<CURLcode>)> done;
  // The waiting call's, kept alive for the hook hung on it while the
  // transfer runs (declared first: the hook goes before it).
  std::shared_ptr<Cancellation> cancellation;
  Cancellation::Hook hook;
  std::chrono::milliseconds limit{0};         // zero: none
  std::unique_ptr<asio::steady_timer> timer;  // of the limit, on the loop
  std::string trust_key;  // of the store its peer is verified against; empty: none
  std::shared_ptr<Multi> multi;  // once added, until over
  bool added = false;  // to the multi handle
  bool over = false;

  void finish(std::optional<CURLcode> result) {
    if (over) return;
    over = true;
    // Off the cancellation before the call can resume and hang its next wait.
    hook = {};
    timer.reset();
    multi.reset();
    auto d = std::move(done);
    d(result);
  }
};

}  // namespace

// One curl multi handle: its connections, DNS cache and timers, and the
// transfers running on it. Shared by its Pool while new transfers join it and
// by those transfers until they end; destroyed on its loop.
class Multi : public std::enable_shared_from_this<Multi> {
 public:
  explicit Multi(Loop& loop) : loop_(loop), timer_(loop.io()) {}
  ~Multi();

  // A handle of `loop`, destroyed there; none when curl cannot make one.
  static std::shared_ptr<Multi> make(Loop& loop);
  // On the loop: adds the transfer; its `done` runs there.
  void start(std::shared_ptr<Transfer> transfer);
  // From any thread: on the loop, removes the transfer if it still runs (or
  // keeps it from starting) and ends it without a result.
  void abandon(std::shared_ptr<Transfer> transfer);

 private:
  struct Watch {
    std::unique_ptr<asio::posix::stream_descriptor> descriptor;
    int what = 0;
    unsigned generation = 0;
    bool reading = false;
    bool writing = false;
  };

  static int on_socket(CURL*, curl_socket_t s, int what, void* self, void*);
  static int on_timer(CURLM*, long timeout_ms, void* self);
  void watch(curl_socket_t s, int what);
  void arm(curl_socket_t s, Watch& w, bool check_now);
  void wait(curl_socket_t s, Watch& w, int direction, bool check_now);
  static void on_ready(const std::weak_ptr<Multi>& weak, curl_socket_t s, unsigned generation, int direction,
                       const boost::system::error_code& ec);
  void act(curl_socket_t s, int flags);
  void finish_done();
  // On the loop: ends the transfer with `result` unless it is over.
  void give_up(Transfer& transfer, std::optional<CURLcode> result);

  bool init();

  Loop& loop_;  // the only thread that touches this multi handle and its watches
  CURLM* multi_ = nullptr;
  asio::steady_timer timer_;
  std::unordered_map<curl_socket_t, Watch> watches_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
  unsigned next_generation_ = 0;
  bool closing_ = false;
};

bool Multi::init() {
  multi_ = curl_multi_init();
  if (!multi_) return false;
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Multi::on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Multi::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  // curl keeps four idle connections per handle added at the moment a
  // transfer ends; with a handle per request that is often fewer than the
  // calls making requests one after another, whose connections were then
  // closed between two requests. Sized instead for the most calls the
  // servers run at once.
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kKeptConnections);
  return true;
}

// Runs on the loop (see make), so the multi handle is only ever used there.
Multi::~Multi() {
  closing_ = true;
  if (multi_) curl_multi_cleanup(multi_);
  // curl owns the sockets; only our watch on them ends here.
  for (auto& [s, w] : watches_) w.descriptor->release();
}

void Multi::start(std::shared_ptr<Transfer> transfer) {
  if (transfer->cancellation) {
    // Hung here, on the loop, so the abandon it posts always comes after
    // this start, and the hook is released by finish on this same thread.
    transfer->hook = transfer->cancellation->on_cancel(
        [multi = weak_from_this(), weak = std::weak_ptr<Transfer>(transfer)] {
          auto m = multi.lock();
          auto t = weak.lock();
          if (m && t) m->abandon(std::move(t));
        });
    if (transfer->cancellation->cancelled()) {
      transfer->finish(std::nullopt);  // never starts
      return;
    }
  }
  if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
    transfer->finish(CURLE_OUT_OF_MEMORY);
    return;
  }
  // curl asks for a timeout of zero through on_timer, which starts the transfer.
  transfer->added = true;
  transfer->multi = shared_from_this();
  running_.emplace(transfer->easy, transfer);
  if (transfer->limit.count() > 0) {
    // Ours rather than curl's own limit, which would keep the connection of
    // an HTTP/2 stream it ends (see give_up).
    transfer->timer = std::make_unique<asio::steady_timer>(loop_.io(), transfer->limit);
    transfer->timer->async_wait(
        [multi = weak_from_this(), weak = std::weak_ptr<Transfer>(transfer)](const boost::system::error_code& ec) {
          if (ec) return;
          auto m = multi.lock();
          auto t = weak.lock();
          if (m && t) m->give_up(*t, CURLE_OPERATION_TIMEDOUT);
        });
  }
}

void Multi::abandon(std::shared_ptr<Transfer> transfer) {
  asio::post(loop_.io(), [self = shared_from_this(), transfer = std::move(transfer)] {
    self->give_up(*transfer, std::nullopt);
  });
}

void Multi::give_up(Transfer& transfer, std::optional<CURLcode> result) {
  if (transfer.over) return;
  if (transfer.added) {
    // The server must learn at once that the answer is no longer wanted. curl
    // closes the connection of an unfinished HTTP/1.1 transfer; for an
    // HTTP/2 stream it queues a reset but writes it (as of curl 7.88) only
    // at the connection's next send, which a connection left idle never
    // has. So the connection goes, unless another transfer still uses it,
    // whose traffic then carries the reset.
    curl_easy_setopt(transfer.easy, CURLOPT_FORBID_REUSE, 1L);
    curl_multi_remove_handle(multi_, transfer.easy);
    running_.erase(transfer.easy);
  }
  transfer.finish(result);
}

int Multi::on_socket(CURL*, curl_socket_t s, int what, void* self, void*) {
  static_cast<Multi*>(self)->watch(s, what);
  return 0;
}

int Multi::on_timer(CURLM*, long timeout_ms, void* raw) {
  auto* pool = static_cast<Multi*>(raw);
  if (timeout_ms < 0 || pool->closing_) {
    pool->timer_.cancel();
    return 0;
  }
  pool->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  pool->timer_.async_wait([weak = pool->weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->act(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

void Multi::watch(curl_socket_t s, int what) {
  if (what == CURL_POLL_REMOVE) {
    if (auto it = watches_.find(s); it != watches_.end()) {
      it->second.descriptor->release();
      watches_.erase(it);
    }
    return;
  }
  // Registered afresh on every change: curl may have closed the socket this
  // number named and opened another under it, which the old registration
  // would never report.
  Watch& w = watches_[s];
  if (w.descriptor) w.descriptor->release();
  w.descriptor = std::make_unique<asio::posix::stream_descriptor>(loop_.io());
  boost::system::error_code ec;
  w.descriptor->assign(s, ec);
  w.what = what;
  w.generation = ++next_generation_;
  w.reading = w.writing = false;
  if (ec) {
    // Not watchable: let curl see the failure instead of waiting for the time limit.
    asio::post(loop_.io(), [weak = weak_from_this(), s, g = w.generation] {
      on_ready(weak, s, g, CURL_CSELECT_ERR, {});
    });
    return;
  }
  arm(s, w, false);
}

void Multi::arm(curl_socket_t s, Watch& w, bool check_now) {
  if ((w.what & CURL_POLL_IN) && !w.reading) wait(s, w, CURL_CSELECT_IN, check_now);
  if ((w.what & CURL_POLL_OUT) && !w.writing) wait(s, w, CURL_CSELECT_OUT, check_now);
}

void Multi::wait(curl_socket_t s, Watch& w, int direction, bool check_now) {
  (direction == CURL_CSELECT_IN ? w.reading : w.writing) = true;
  auto handler = [weak = weak_from_this(), s, g = w.generation, direction](const boost::system::error_code& ec) {
    on_ready(weak, s, g, direction, ec);
  };
  // The reactor reports edges: data curl left unread would raise none.
  if (check_now) {
    pollfd p{s, static_cast<short>(direction == CURL_CSELECT_IN ? POLLIN : POLLOUT), 0};
    if (::poll(&p, 1, 0) > 0) {
      asio::post(loop_.io(), [handler] { handler({}); });
      return;
    }
  }
  w.descriptor->async_wait(
      direction == CURL_CSELECT_IN ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write,
      handler);
}

void Multi::on_ready(const std::weak_ptr<Multi>& weak, curl_socket_t s, unsigned generation, int direction,
                    const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) return;
  auto self = weak.lock();
  if (!self) return;
  auto it = self->watches_.find(s);
  if (it == self->watches_.end() || it->second.generation != generation) return;
  if (direction == CURL_CSELECT_IN) it->second.reading = false;
  if (direction == CURL_CSELECT_OUT) it->second.writing = false;
  self->act(s, ec ? CURL_CSELECT_ERR : direction);
  it = self->watches_.find(s);
  if (it != self->watches_.end() && it->second.generation == generation) self->arm(s, it->second, true);
}

void Multi::act(curl_socket_t s, int flags) {
  int still_running = 0;
  curl_multi_socket_action(multi_, s, flags, &still_running);
  finish_done();
}

void Multi::finish_done() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    curl_multi_remove_handle(multi_, easy);
    auto it = running_.find(easy);
    if (it == running_.end()) continue;
    std::shared_ptr<Transfer> transfer = std::move(it->second);
    running_.erase(it);
    transfer->finish(result);
  }
}

std::shared_ptr<Multi> Multi::make(Loop& loop) {
  // Destroyed on the loop, never while a handler of it runs elsewhere.
  std::shared_ptr<Multi> multi(new Multi(loop), [](Multi* m) { asio::post(m->loop_.io(), [m] { delete m; }); });
  if (!multi->init()) return nullptr;
  return multi;
}

// The multi handle new transfers join, replaced when a transfer verifies its
// peer against another store than the connections kept in it were: those
// are never taken again, and close as the handle goes with its last transfer.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(Loop& loop, std::shared_ptr<Multi> multi) : loop_(loop), multi_(std::move(multi)) {}

  // From any thread: on the loop, the transfer joins the handle of its store.
  void start(std::shared_ptr<Transfer> transfer) {
    asio::post(loop_.io(), [self = shared_from_this(), transfer = std::move(transfer)] {
      const std::string& key = transfer->trust_key;
      if (!key.empty() && key != self->trust_key_) {
        // The first store needs no handle of its own: none was verified before.
        if (!self->trust_key_.empty()) {
          auto fresh = Multi::make(self->loop_);
          if (!fresh) return transfer->finish(CURLE_OUT_OF_MEMORY);
          self->multi_ = std::move(fresh);
        }
        self->trust_key_ = key;
      }
      self->multi_->start(transfer);
    });
  }

  Loop& loop_;

 private:
  // On the loop only.
  std::shared_ptr<Multi> multi_;
  std::string trust_key_;  // of the connections kept in multi_; empty: none verified yet
};

Result<std::shared_ptr<Pool>> make_pool() {
  Loop& loop = Loop::pick();
  auto multi = Multi::make(loop);
  if (!multi) return fail("cannot create the connection pool");
  loop.add_pool();
  std::shared_ptr<Pool> pool(new Pool(loop, std::move(multi)), [](Pool* p) {
    asio::post(p->loop_.io(), [p] {
      Loop& loop = p->loop_;
      delete p;
      loop.drop_pool();
    });
  });
  return pool;
}

// In both ways of waiting, the completion owns what it touches (the transfer,
// a shared promise), and the waiting side touches nothing after the start:
// from then on the transfer can complete, the caller resume on another
// thread and its frame be gone.
std::optional<CURLcode> perform(const std::shared_ptr<Pool>& pool, CURL* easy, std::chrono::milliseconds limit,
                                std::string_view trust_key) {
  Cancellation* cancellation = current_cancellation();
  if (cancellation && cancellation->cancelled()) return std::nullopt;
  auto transfer = std::make_shared<Transfer>();
  transfer->easy = easy;
  transfer->limit = limit;
  transfer->trust_key = trust_key;
  if (cancellation) transfer->cancellation = cancellation->shared_from_this();
  if (asio::yield_context* yield = suspend_detail::current()) {
    // Other coroutines run on this thread while this one waits.
    suspend_detail::Suspension suspended(*yield);
    // The initiation runs once the coroutine has suspended, and its closure
    // lives in the coroutine's frame: it captures nothing and works on its
    // own copies, passed as arguments.
    return asio::async_initiate<asio::yield_context, void(std::optional<CURLcode>)>(
        [](auto handler, std::shared_ptr<Pool> pool, std::shared_ptr<Transfer> transfer) {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          transfer->done = [handler = std::move(handler), work = std::move(work)](std::optional<CURLcode> rc) mutable {
            // Resumed on the coroutine's own executor, never on the loop.
            auto executor = work.get_executor();
            asio::post(executor, [handler = std::move(handler), rc]() mutable { std::move(handler)(rc); });
            work.reset();
          };
          pool->start(std::move(transfer));
        },
        *yield, pool, transfer);
  }
  auto finished = std::make_shared<std::promise<std::optional<CURLcode>>>();
  auto result = finished->get_future();
  // The promise is the completion's own: the caller may return and end its
  // frame while set_value is still returning on the loop.
  transfer->done = [finished](std::optional<CURLcode> rc) { finished->set_value(rc); };
  pool->start(std::move(transfer));
  return result.get();
}

namespace {

// The timer lives on the loop, where its wait, its cut and the hooks are
// ordered; shared by the wait and the hooks, never in the waiting frame.
struct Wait {
  explicit Wait(std::chrono::milliseconds d) : loop(Loop::pick()), timer(loop.io(), d) {}
  Loop& loop;
  asio::steady_timer timer;
  std::shared_ptr<Cancellation> cancellation;
  Cancellation::Hook hook;
};

// A cut of `wait`'s timer, posted to its loop so that it comes after the wait has begun.
std::function<void()> cut_of(const std::shared_ptr<Wait>& wait) {
  return [&io = wait->loop.io(), weak = std::weak_ptr<Wait>(wait)] {
    asio::post(io, [weak] {
      if (auto w = weak.lock()) w->timer.cancel();
    });
  };
}

// `wakeup` null: a plain pause.
void pause_on_loop(std::chrono::milliseconds d, Wakeup* wakeup) {
  if (d.count() <= 0) return;
  Cancellation* cancellation = current_cancellation();
  if (cancellation && cancellation->cancelled()) return;
  asio::yield_context* yield = suspend_detail::current();
  if (!yield) {
    std::this_thread::sleep_for(d);
    return;
  }
  auto wait = std::make_shared<Wait>(d);
  if (cancellation) wait->cancellation = cancellation->shared_from_this();
  suspend_detail::Suspension suspended(*yield);
  // As in perform: the initiation touches only its own arguments.
  asio::async_initiate<asio::yield_context, void()>(
      [](auto handler, std::shared_ptr<Wait> wait, Wakeup* wakeup) {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto resume = [handler = std::move(handler), work = std::move(work)]() mutable {
          auto executor = work.get_executor();
          asio::post(executor, std::move(handler));
          work.reset();
        };
        asio::io_context& io = wait->loop.io();
        asio::post(io, [wait = std::move(wait), resume = std::move(resume), wakeup]() mutable {
          if (wait->cancellation) wait->hook = wait->cancellation->on_cancel(cut_of(wait));
          if (wakeup) wakeup->hang(cut_of(wait));
          Wait& w = *wait;
          w.timer.async_wait(
              [wait = std::move(wait), resume = std::move(resume), wakeup](const boost::system::error_code&) mutable {
                wait->hook = {};
                if (wakeup) wakeup->unhang();
                resume();
              });
        });
      },
      *yield, wait, wakeup);
}

}  // namespace

void Wakeup::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  woken_cv_.notify_all();
  if (cut_) cut_();
}

void Wakeup::hang(std::function<void()> cut) {
  std::lock_guard lock(mutex_);
  if (woken_) {
    cut();
    return;
  }
  cut_ = std::move(cut);
}

void Wakeup::unhang() {
  std::lock_guard lock(mutex_);
  cut_ = nullptr;
  woken_ = false;
}

void pause(std::chrono::milliseconds d) { pause_on_loop(d, nullptr); }

void pause_until_woken(std::chrono::milliseconds d, Wakeup& wakeup) {
  if (!suspend_detail::current()) {
    Cancellation* cancellation = current_cancellation();
    std::unique_lock lock(wakeup.mutex_);
    // Outside a coroutine a cancellation is seen at most a step late.
    const auto until = std::chrono::steady_clock::now() + d;
    while (!wakeup.woken_ && !(cancellation && cancellation->cancelled()) && std::chrono::steady_clock::now() < until)
      wakeup.woken_cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - std::chrono::steady_clock::now(),
                                                                                   std::chrono::milliseconds(50)));
    wakeup.woken_ = false;
    return;
  }
  pause_on_loop(d, &wakeup);
}

}  // namespace orvane::client::engine
