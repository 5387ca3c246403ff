// Test-only (VORA_TEST_HOOKS): a page at /__test__/meeting.html that drives meeting capture
// through the real bridge and reports every answer and meeting event to the test service.
// Its script is a file of its own on our scheme, so the page runs under the content policy.
//   ?hold=MS       stop MS after the start resolved (0: never)
//   &stopOnError=1 stop as soon as a stream failure is reported
//   &closeAfter=MS close the main window MS after the start resolved (the program ends)
#pragma once

#ifdef VORA_TEST_HOOKS

#include <memory>

#include "host/core/assets.h"

namespace vora {

std::unique_ptr<host::AssetProvider> with_meeting_test_page(
    std::unique_ptr<host::AssetProvider> inner);

}  // namespace vora

#endif
