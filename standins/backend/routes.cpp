#include "server.h"

namespace standin {

void install_routes(Server& server) {
  install_health_routes(server);
  install_auth_routes(server);
  install_shell_routes(server);
  install_talk_routes(server);
  install_sync_routes(server);
  install_tts_routes(server);
  install_transcribe_routes(server);
  install_site_routes(server);
  install_admin_routes(server);
}

}  // namespace standin
