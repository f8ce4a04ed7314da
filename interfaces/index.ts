export type * from './diagram';
export type * from './analysis';
