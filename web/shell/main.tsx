import './styles.css';
import { boot } from './boot/boot';

// The entry module: boots the front end into the page's root element.
const container = document.getElementById('root');
if (container) boot(container);
