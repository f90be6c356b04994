#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/async_runtime.h"
#include "cli/context.h"
#include "cli/startup.h"
#include "client/http_setup.h"

int main(int argc, char** argv) {
  using namespace orvane::cli;
  // Before any thread starts: it sets the process's character type locale.
  // A failure shows when a command makes its client.
  (void)orvane::client::init_http();
  auto runtime = AsyncRuntime::start();
  if (!runtime) {
    std::cerr << "Failed building the Runtime: " << runtime.error().to_string() << "\n";
    return 101;
  }
  Context ctx = process_context(runtime->get());
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  TaskOutcome outcome;
  try {
    outcome = main_task(args, ctx);
  } catch (const std::exception& e) {
    // A library exception that escaped a command: report it like any failure.
    outcome = orvane::Status(orvane::fail(e.what()));
  }
  (*runtime)->shutdown();
  std::cout.flush();
  return finish(std::move(outcome), ctx.err);
}
