export { default as EditPanel } from './EditPanel.svelte';
export { default as PropertiesPanel } from './PropertiesPanel.svelte';
