import ELK from 'elkjs/lib/elk.bundled.js';
import { layoutGraph } from './layout-graphs.mjs';
import { countCrossings, rankingCost } from './lib/drawing-measures.mjs';
const elk = new ELK();
for (const shape of ['sparse','hubs']) {
const g = layoutGraph(shape, +process.argv[2]);
const t = performance.now();
const res = await elk.layout({ id: 'root', layoutOptions: {
 'elk.algorithm':'layered','elk.direction':'DOWN','elk.spacing.nodeNode':'80','elk.layered.spacing.nodeNodeBetweenLayers':'120',
 'elk.spacing.edgeNode':'20','elk.spacing.edgeEdge':'20','elk.padding':'[top=40,left=40,bottom=40,right=40]','elk.edgeRouting':'POLYLINE',
 'elk.separateConnectedComponents':'false', 'elk.alignment':'CENTER'},
 children: g.nodes.map(n=>({id:n.id,width:n.width,height:n.height, layoutOptions:{'elk.alignment':'CENTER'}})), edges: g.edges.map(e=>({id:e.id,sources:[e.source],targets:[e.target]}))});
const ms = performance.now()-t;
const centres = new Map(res.children.map(c=>[c.id,{x:c.x+c.width/2,y:c.y+c.height/2}]));
const edges = res.edges.map(e=>({source:e.sources[0],target:e.targets[0],points:[e.sections[0].startPoint,...(e.sections[0].bendPoints??[]),e.sections[0].endPoint]}));
const ys = new Set(res.children.map(c=>c.y+c.height/2));
console.log(shape, 'ms', ms.toFixed(0), 'levels', ys.size, 'cross', countCrossings(centres, edges), 'cost', rankingCost(g.nodes, centres, g.edges, 120));
}
