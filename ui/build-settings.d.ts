/** The cloud service's base URL, fixed at build time (build-settings.json, PELORANT_CLOUD_URL). */
declare const __CLOUD_BASE_URL__: string;
