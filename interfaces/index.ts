export type * from './diagram';
export type * from './analysis';
export type * from './specfile';
export type * from './layout';
