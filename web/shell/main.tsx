import './styles.css';
import { boot } from './boot/boot';
import { loadServedConfig } from './config';

// The entry module: reads the serving site's configuration (the web deployment's backend),
// then boots the front end into the page's root element.
const container = document.getElementById('root');
if (container) void loadServedConfig().then(() => boot(container));
