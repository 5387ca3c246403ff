import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { isShell } from '../bridge';

/** Inside the host, follows the menu bar's "vora://navigate" to its path. */
export function NativeNavigationListener() {
  const navigate = useNavigate();
  useEffect(() => {
    if (!isShell()) return;
    let unlisten: (() => void) | null = null;
    let live = true;
    import('../boot/host')
      .then((host) => host.listenNavigate((path) => void navigate(path)))
      .then((stop) => {
        if (live) unlisten = stop;
        else stop();
      })
      .catch(() => {});
    return () => {
      live = false;
      unlisten?.();
    };
  }, [navigate]);
  return null;
}
