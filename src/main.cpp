// The process entry: a command-line RAW tool, the window-less serve mode, or
// the application window.
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/config.h"
#include "app/raw_tools.h"
#include "base/os_error.h"
#ifdef QM_SHELL_MODULE
#include "shell/entry.h"
#endif

namespace {

struct ContextJob {
  std::optional<qm::AppContext> context;
};

void* generated_context_thread_body(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context.emplace(qm::generate_context(qm::embedded_assets()));
  } catch (const std::exception& e) {
    std::cerr << "failed to create the generated application context: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "failed to create the generated application context\n";
  }
  return nullptr;
}

// The configuration is built on a thread of its own with a large stack, and
// joined at once.
std::optional<qm::AppContext> build_context() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, generated_context_thread_body, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << qm::os_error_text(err) << "\n";
    return std::nullopt;
  }
  pthread_setname_np(thread, "qm-config");
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

#ifdef QM_SHELL_MODULE
// The window and the serve mode live in a module beside the executable, loaded
// only when one of them runs: GTK, WebKit and libsoup, which it brings in, take
// longer to load than a command-line decode takes to run.
int run_shell(const qm::AppContext& context, qm::shell::ShellMode mode) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::cerr << "error while running Quillmere: cannot find the executable's folder: " << ec.message() << "\n";
    return 101;
  }
  const std::filesystem::path module = exe.parent_path() / QM_SHELL_MODULE;
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::cerr << "error while running Quillmere: cannot load the application shell: " << dlerror() << "\n";
    return 101;
  }
  auto* shell_main = reinterpret_cast<qm::shell::ShellMain>(dlsym(handle, qm::shell::SHELL_MAIN_SYMBOL));
  if (!shell_main) {
    std::cerr << "error while running Quillmere: " << module.string() << " is not the application shell\n";
    return 101;
  }
  // Never unloaded: the process ends with the shell.
  return shell_main(context, mode);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && (args[0] == "--raw-thumb" || args[0] == "--raw-dump")) return qm::run_raw_tool(args);
  const bool serve = !args.empty() && args[0] == "--serve";

  auto context = build_context();
  if (!context) return 101;
#ifdef QM_SHELL_MODULE
  return run_shell(*context, serve ? qm::shell::ShellMode::serve : qm::shell::ShellMode::window);
#else
  (void)serve;
  std::cerr << "error while running Quillmere: this build carries no application shell\n";
  return 101;
#endif
}
