import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// findBy* and waitFor give up at this bound, not at the library's one second: on a loaded
// machine a lazily imported page or a chain of renders can take several seconds to appear.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => cleanup());
