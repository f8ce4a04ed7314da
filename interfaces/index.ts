export type * from './diagram';
export type * from './analysis';
export type * from './specfile';
export type * from './layout';
export type * from './overlays';
export type * from './decision-trees';
