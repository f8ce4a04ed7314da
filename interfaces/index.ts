export type * from './diagram';
