export declare const buildSettings: { cloudBaseUrl: string };
