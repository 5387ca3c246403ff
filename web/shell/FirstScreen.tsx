import { useEffect, useState } from 'react';
import { backendBase } from './config';

type Health = 'checking' | 'online' | 'offline';

// The first screen: the product's name and whether the backend answers.
export function FirstScreen() {
  const [health, setHealth] = useState<Health>('checking');

  useEffect(() => {
    let live = true;
    fetch(`${backendBase()}/health`)
      .then((res) => {
        if (live) setHealth(res.ok ? 'online' : 'offline');
      })
      .catch(() => {
        if (live) setHealth('offline');
      });
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 bg-black text-white">
      <h1 className="text-5xl font-light tracking-wide">Vora</h1>
      <p data-testid="backend-status" className="text-sm text-neutral-400">
        {health === 'checking' ? 'Connecting…' : health === 'online' ? 'Backend online' : 'Backend offline'}
      </p>
    </main>
  );
}
