/** The suite's fixed ports; the suite runs under a machine-wide lock, one run at a time. */
export const UI_PORT = 4173;
export const CLOUD_PORT = 4174;
/** The local server's own port: the UI's local base. */
export const SERVER_PORT = 3456;

export const UI_ORIGIN = `http://127.0.0.1:${UI_PORT}`;
export const SERVER_URL = `http://127.0.0.1:${SERVER_PORT}`;
