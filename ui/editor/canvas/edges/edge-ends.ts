/**
 * Whether the typed edges drawn inside a view may have their ends dragged to other handles.
 * A view that stores such moves (the subview view) sets it; elsewhere edge ends stay put.
 */
import { createContext } from 'svelte';

export const [edgeEndsMovable, setEdgeEndsMovable, hasEdgeEndsMovable] = createContext<boolean>();
