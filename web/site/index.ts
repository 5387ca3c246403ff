// The public site: the home and not-found pages (entry module) and the lazily loaded pages.
export { HomePage } from './home/HomePage';
export { NotFoundPage } from './NotFoundPage';
export { SITE_ROUTES } from './routes';
