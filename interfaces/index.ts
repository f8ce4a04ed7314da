export type * from './diagram';
export type * from './layout';
