// The service's default addresses, shown as the placeholders of the address fields in the
// settings. The program embeds a copy written from its build options (src/shell/gtk/pages); this
// file holds the defaults of those options.
export const DEFAULT_GO_API_HOST = 'https://go-api.gitee.com';
export const DEFAULT_V5_BASE = 'https://gitee.com/api/v5';
