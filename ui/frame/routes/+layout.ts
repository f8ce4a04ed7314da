// A single-page app: nothing is rendered ahead of time or on a server.
export const ssr = false;
export const prerender = false;
