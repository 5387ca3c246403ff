/*
 * Ends the process, naming the type, when StateStore::get() finds no value.
 */
#include "host/core/state.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void StateStore::missing(const char* type_name) {
  std::fprintf(stderr, "state of type %s is not managed\n", type_name);
  std::abort();
}

}  // namespace host
