// Page building blocks shared by the account, tool and civic pages.

export { PageTabs, type PageTab, type PageTabsProps } from './PageTabs';
export { EmptyState, type EmptyStateAction, type EmptyStateProps } from './EmptyState';
export { openExternal, isOpenableUrl } from './openExternal';
export { FIELD_LABEL, FieldRow, SelectField, TextAreaField, TextField, type FieldLook } from './Field';
