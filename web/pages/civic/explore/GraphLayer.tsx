// The memory graph layer of the explore view: the canvas behind every tab, its loading (an
// optional context download, then the build from local memory), the frame loop, hover and the
// overlays of the graph tab.

import { useEffect, useRef, useState } from 'react';
import { getAccessToken } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { pullSyncContext, SYNC_MEMORY_KEY } from '../../../memory/sync';
import {
  buildMemoryGraph,
  loadMemoryGraph,
  drawGraph,
  fitView,
  NODE_COLORS,
  nodeAt,
  stepForces,
  type GraphEdge,
  type GraphNode,
  type NodeKind,
  type ViewTransform,
} from './memoryGraph';

const LEGEND: Array<[Exclude<NodeKind, 'self'>, string]> = [
  ['profile', 'legendAboutYou'],
  ['person', 'legendPeople'],
  ['place', 'legendPlaces'],
  ['topic', 'legendTopics'],
  ['org', 'legendOrgs'],
  ['stat', 'legendPatterns'],
];

function memorySyncOn(): boolean {
  try {
    return localStorage.getItem(SYNC_MEMORY_KEY) !== 'false';
  } catch {
    return true;
  }
}

function titleCase(text: string): string {
  return text.replace(/(^|\s)(\S)/g, (_, space: string, letter: string) => space + letter.toUpperCase());
}

export function GraphLayer({ active }: { active: boolean }) {
  const t = useTranslator('explore');
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const graph = useRef<{ nodes: GraphNode[]; edges: GraphEdge[] }>({ nodes: [], edges: [] });
  const view = useRef<ViewTransform>({ scale: 1, tx: 0, ty: 0 });
  const hoveredId = useRef<string | null>(null);
  const [state, setState] = useState<'loading' | 'ready' | 'empty'>('loading');
  const [nodeCount, setNodeCount] = useState(0);
  const [hovered, setHovered] = useState<GraphNode | null>(null);

  // Loading, once per opening of the view.
  useEffect(() => {
    let live = true;
    const canvas = canvasRef.current;
    const cx = (canvas?.clientWidth ?? 0) / 2;
    const cy = (canvas?.clientHeight ?? 0) / 2;
    // The download follows the account page's memory sync switch.
    void loadMemoryGraph({
      token: getAccessToken(),
      syncOn: memorySyncOn(),
      pull: pullSyncContext,
      build: () => buildMemoryGraph(cx, cy),
    }).then((built) => {
      if (!live) return;
      if (!built) {
        setState('empty');
        return;
      }
      graph.current = built;
      setNodeCount(built.nodes.length);
      setState('ready');
    });
    return () => {
      live = false;
    };
  }, []);

  // The frame loop, while the graph is ready and the view open.
  useEffect(() => {
    if (state !== 'ready') return;
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    const start = performance.now();
    let sized = { w: -1, h: -1, ratio: 0 };
    let frame = 0;
    const tick = () => {
      frame = requestAnimationFrame(tick);
      const w = canvas.clientWidth;
      const h = canvas.clientHeight;
      // The backing store follows the canvas's size and the pixel ratio (at most 2).
      const ratio = Math.min(window.devicePixelRatio || 1, 2);
      if (w !== sized.w || h !== sized.h || ratio !== sized.ratio) {
        canvas.width = Math.round(w * ratio);
        canvas.height = Math.round(h * ratio);
        ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
        sized = { w, h, ratio };
      }
      const { nodes, edges } = graph.current;
      stepForces(nodes, edges, w / 2, h / 2);
      // A canvas without size has nothing to fit into; the view waits for it.
      if (w > 0 && h > 0) {
        const fit = fitView(nodes, w, h);
        const v = view.current;
        v.scale += (fit.scale - v.scale) * 0.06;
        v.tx += (fit.tx - v.tx) * 0.06;
        v.ty += (fit.ty - v.ty) * 0.06;
      }
      drawGraph(ctx, nodes, edges, hoveredId.current, (performance.now() - start) / 1000, view.current);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [state]);

  const hover = (node: GraphNode | null) => {
    const id = node?.id ?? null;
    if (id === hoveredId.current) return;
    hoveredId.current = id;
    setHovered(node);
  };

  const onMouseMove = (event: React.MouseEvent<HTMLCanvasElement>) => {
    if (!active) return;
    const box = event.currentTarget.getBoundingClientRect();
    const v = view.current;
    const gx = (event.clientX - box.left - v.tx) / v.scale;
    const gy = (event.clientY - box.top - v.ty) / v.scale;
    hover(nodeAt(graph.current.nodes, gx, gy));
  };

  return (
    <>
      <canvas
        ref={canvasRef}
        data-testid="memory-graph"
        data-state={state}
        data-nodes={nodeCount}
        className="absolute inset-0 h-full w-full transition-opacity duration-300"
        style={{ opacity: active ? 1 : 0.12, cursor: active && hovered ? 'pointer' : 'default' }}
        onMouseMove={onMouseMove}
        onMouseLeave={() => hover(null)}
      />
      {active && (
        <>
          <div className="pointer-events-none absolute left-6 top-4">
            <div className="text-xs uppercase tracking-widest text-white/70">{t('title')}</div>
            <div className="mt-1 text-sm text-white/40">{t('subtitle')}</div>
          </div>
          <ul className="pointer-events-none absolute bottom-20 left-6 space-y-1.5" data-testid="graph-legend">
            {LEGEND.map(([kind, key]) => (
              <li key={kind} className="flex items-center gap-2 text-[11px] text-white/50">
                <span className="h-2 w-2 rounded-full" style={{ background: NODE_COLORS[kind], boxShadow: `0 0 6px ${NODE_COLORS[kind]}` }} />
                {t(key)}
              </li>
            ))}
          </ul>
          <div className="pointer-events-none absolute bottom-20 right-6 min-w-[120px] max-w-[min(20rem,50%)] wrap-anywhere text-right" data-testid="graph-details">
            {hovered ? (
              <>
                <div className="text-sm text-white" dir="auto">{hovered.label}</div>
                {hovered.sublabel && <div className="text-xs text-white/50" dir="auto">{titleCase(hovered.sublabel)}</div>}
                <div className="mt-1 text-[10px] uppercase tracking-widest text-white/40">
                  {hovered.kind === 'self' ? t('youLabel') : hovered.kind}
                </div>
              </>
            ) : (
              <div className="text-xs text-white/30">{t('hoverNode')}</div>
            )}
          </div>
          {state === 'empty' && (
            <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center text-center" data-testid="graph-empty">
              <div className="text-sm text-white/60">{t('nothingMapped')}</div>
              <div className="mt-1 text-xs text-white/35">{t('talkToMap')}</div>
            </div>
          )}
          {state === 'loading' && (
            <div className="pointer-events-none absolute inset-0 flex items-center justify-center">
              <div className="animate-pulse text-xs uppercase tracking-widest text-white/40">{t('mapping')}</div>
            </div>
          )}
        </>
      )}
    </>
  );
}
