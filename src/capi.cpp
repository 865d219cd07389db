// The C interface keeps one default module, as the suite's main program expects.
#include "kapor/kapor.h"

#include <memory>
#include <string>

#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "ui/batch_ui.hpp"

namespace {
// What the C functions share. module is declared after ui, so it is destroyed first, while the ui
// it was given still exists.
struct Default {
  kapor::BatchUi ui;
  std::unique_ptr<kapor::Module> module;
  std::string lastError;
  std::string got;
};
Default& state() {
  static Default d;
  return d;
}
}  // namespace

extern "C" {

int kapor_open(const char* database) {
  try {
    // The new module is built in full before it replaces the old one, so a failed open leaves an
    // already open module in place.
    state().module = std::make_unique<kapor::Module>(
        kapor::data::openDatabase(database ? database : "", false), state().ui,
        kapor::registered());
    return 0;
  } catch (const std::exception& e) {
    state().lastError = e.what();
    return -1;
  }
}

void kapor_init(void*, void*) {
  if (state().module) state().module->init(nullptr, nullptr);
}

void kapor_kill(void) {
  if (state().module) state().module->kill();
}

int kapor_call(const char* procedure) {
  auto& s = state();
  if (!s.module) {
    s.lastError = "no hay una base de datos abierta";
    return -1;
  }
  try {
    s.module->call(procedure ? procedure : "");
    // A procedure can fail without throwing; the outcome's message then becomes the last error.
    if (s.module->outcome == kapor::Outcome::Failed) {
      s.lastError = s.module->outcomeMessage;
      return -1;
    }
    return s.module->GlobalResponse;
  } catch (const std::exception& e) {
    s.lastError = e.what();
    return -1;
  }
}

int kapor_set(const char* name, const char* value) {
  auto& s = state();
  if (!s.module || !name) return -1;
  try {
    s.module->globals.set(name, value ? value : "");
    return 0;
  } catch (const std::exception& e) {
    s.lastError = e.what();
    return -1;
  }
}

const char* kapor_get(const char* name) {
  auto& s = state();
  if (!s.module || !name) return nullptr;
  try {
    // The copy in got keeps the returned pointer good after this call, until a later kapor_get.
    s.got = s.module->globals.get(name);
    return s.got.c_str();
  } catch (const std::exception& e) {
    s.lastError = e.what();
    return nullptr;
  }
}

// Success does not clear the text, so it may belong to an earlier failure.
const char* kapor_last_error(void) { return state().lastError.c_str(); }

void kapor_close(void) { state().module.reset(); }
}
