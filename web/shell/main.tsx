import './styles.css';
import { isShell } from './bridge';
import { boot } from './boot/boot';
import { loadServedConfig } from './config';
import { loadTalkPage } from './layout/talkSlots';

// The entry module: reads the serving site's configuration (the web deployment's backend),
// then boots the front end into the page's root element. Inside the host, the boot's host
// module and the talk page are fetched meanwhile, so "app-ready" goes out when the boot reaches
// it instead of waiting behind the first render, and the talk page follows without a wait.
if (isShell()) {
  void import('./boot/host');
  void loadTalkPage();
}
const container = document.getElementById('root');
if (container) void loadServedConfig().then(() => boot(container));
