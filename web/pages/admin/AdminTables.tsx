import type { ReactNode } from 'react';
import { adminTimeAgo, elapsed, formatCount, propertiesCell, shortId } from './format';
import { acceptList, AutoRefresh, useAdminData } from './refresh';
import type { AdminEventRow, AdminSessionRow, AdminUserRow } from './types';
import { AdminSkeleton, EmptyNotice, ErrorNotice, eventColor, FunnelStateBadge, PageHeader } from './widgets';

function Table({ head, children }: { head: string[]; children: ReactNode }) {
  return (
    <div className="overflow-x-auto rounded-xl border border-white/10">
      <table className="w-full table-fixed text-start text-xs">
        <thead className="text-[10px] uppercase tracking-widest text-white/40">
          <tr>
            {head.map((h) => (
              <th key={h} className="px-3 py-2 text-start font-normal">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody className="divide-y divide-white/5">{children}</tbody>
      </table>
    </div>
  );
}

const cell = 'truncate px-3 py-2';

export function AdminUsers() {
  const { data, loading } = useAdminData('/admin/users', acceptList<AdminUserRow>);
  if (loading) return <AdminSkeleton />;
  if (!data) return <ErrorNotice message="Failed to load users." />;
  return (
    <div data-testid="admin-users">
      <AutoRefresh ms={30_000} />
      <PageHeader label="Users" count={data.length} />
      {data.length === 0 ? (
        <EmptyNotice message="No registered users yet." />
      ) : (
        <Table head={['User ID', 'Email', 'Joined', 'Messages', 'Sessions', 'Last seen', 'Devices']}>
          {data.map((u) => (
            <tr key={String(u.id)}>
              <td className={`${cell} font-mono`}>{shortId(u.id)}</td>
              <td className={cell}>{u.email ?? <span className="text-white/30">-</span>}</td>
              <td className={cell}>{adminTimeAgo(u.created_at)}</td>
              <td className={`${cell} text-white`}>{formatCount(u.message_count)}</td>
              <td className={cell}>{formatCount(u.session_count)}</td>
              <td className={cell}>{u.last_seen ? adminTimeAgo(u.last_seen) : <span className="text-white/30">never</span>}</td>
              <td className={cell}>{String(u.device_count ?? 0)}</td>
            </tr>
          ))}
        </Table>
      )}
    </div>
  );
}

export function AdminSessions() {
  const { data, loading } = useAdminData('/admin/sessions', acceptList<AdminSessionRow>);
  if (loading) return <AdminSkeleton />;
  if (!data) return <ErrorNotice message="Failed to load sessions." />;
  return (
    <div data-testid="admin-sessions">
      <AutoRefresh ms={30_000} />
      <PageHeader label="Sessions" note="7 days" count={data.length} />
      {data.length === 0 ? (
        <EmptyNotice message="No sessions in the last 7 days. Events will appear once users visit /talk." />
      ) : (
        <Table head={['Session ID', 'First seen', 'Duration', 'Messages', 'Funnel', 'Identified']}>
          {data.map((s) => (
            <tr key={s.session_id}>
              <td className={`${cell} font-mono`}>{shortId(s.session_id)}</td>
              <td className={cell}>{adminTimeAgo(s.first_seen)}</td>
              <td className={cell}>{elapsed(s.first_seen, s.last_seen)}</td>
              <td className={cell}>{formatCount(s.message_count)}</td>
              <td className={cell}>
                <FunnelStateBadge row={s} />
              </td>
              <td className={cell}>
                <span className={`inline-block h-2 w-2 rounded-full ${s.is_identified ? 'bg-emerald-400' : 'bg-white/15'}`} />
              </td>
            </tr>
          ))}
        </Table>
      )}
    </div>
  );
}

export function AdminEvents() {
  const { data, loading } = useAdminData('/admin/events', acceptList<AdminEventRow>);
  if (loading) return <AdminSkeleton />;
  if (!data) return <ErrorNotice message="Failed to load events." />;
  return (
    <div data-testid="admin-events">
      <AutoRefresh ms={10_000} />
      <PageHeader label="Events" note="200 most recent" count={data.length} />
      {data.length === 0 ? (
        <EmptyNotice message="No events yet. Events appear once users visit /talk." />
      ) : (
        <Table head={['Time', 'Event', 'Session', 'User', 'Properties']}>
          {data.map((e) => (
            <tr key={String(e.id)}>
              <td className={cell}>{adminTimeAgo(e.created_at)}</td>
              <td className={`${cell} font-mono ${eventColor(e.name)}`}>{e.name}</td>
              <td className={`${cell} font-mono`}>{shortId(e.session_id)}</td>
              <td className={`${cell} font-mono`}>{e.user_id ? shortId(e.user_id) : <span className="text-white/30">anon</span>}</td>
              <td className={`${cell} font-mono text-white/40`}>{propertiesCell(e.properties)}</td>
            </tr>
          ))}
        </Table>
      )}
    </div>
  );
}
