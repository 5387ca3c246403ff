/*
 * Chooses which endpoints a server answers, once, as the last step of the Server constructor, when
 * the store that installers create their tables in is already open.
 */
#include "server.h"

namespace standin {

void install_routes(Server& server) {
  if (server.options().partner) {
    install_health_routes(server);
    install_partner_routes(server);
    // Without this return a partner process would also answer the companion backend's endpoints.
    return;
  }
  // httplib tries patterns in registration order, so where two overlap for one method, the earlier
  // installer's handler answers.
  install_health_routes(server);
  install_auth_routes(server);
  install_account_routes(server);
  install_shell_routes(server);
  install_talk_routes(server);
  install_sync_routes(server);
  install_tts_routes(server);
  install_transcribe_routes(server);
  install_civic_routes(server);
  install_missions_routes(server);
  install_tools_routes(server);
  install_vision_routes(server);
  install_clinical_routes(server);
  install_talk_page_routes(server);
  install_learn_routes(server);
  install_integrations_routes(server);
  install_profile_routes(server);
  install_admin_routes(server);
  install_operator_routes(server);
  install_wallet_routes(server);
  install_studio_routes(server);
  install_studio_publish_routes(server);
}

}  // namespace standin
