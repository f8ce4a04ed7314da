import { execFileSync } from 'node:child_process';
import { layoutGraph } from './layout-graphs.mjs';
import { countCrossings, rankingCost } from './lib/drawing-measures.mjs';
for (const shape of ['sparse','hubs']) {
const g = layoutGraph(shape, +process.argv[2]);
const lines = ['digraph G {', 'graph [rankdir=TB, nodesep=' + (80/72) + ', ranksep=' + (120/72) + ', splines=polyline];', 'node [shape=box, fixedsize=true, label=""];', 'edge [arrowhead=none];'];
for (const n of g.nodes) lines.push(`"${n.id}" [width=${n.width/72}, height=${n.height/72}];`);
for (const e of g.edges) lines.push(`"${e.source}" -> "${e.target}";`);
lines.push('}');
const t = performance.now();
const out = execFileSync('dot', ['-Tjson'], { input: lines.join('\n'), maxBuffer: 1<<30 });
const ms = performance.now()-t;
const j = JSON.parse(out);
const name = new Map(); const centres = new Map();
for (const o of j.objects) { const [x,y] = o.pos.split(',').map(Number); centres.set(o.name, {x, y:-y}); name.set(o._gvid, o.name); }
const edges = (j.edges??[]).map(e=>{ const pts = e.pos.split(' ').filter(s=>!s.startsWith('e,')&&!s.startsWith('s,')).map(s=>{const [x,y]=s.split(',').map(Number); return {x,y:-y};}); return {source:name.get(e.tail),target:name.get(e.head),points:pts};});
console.log(shape, 'ms', ms.toFixed(0), 'cross', countCrossings(centres, edges), 'cost', rankingCost(g.nodes, centres, g.edges, 120), j.edges[0].pos);
}
