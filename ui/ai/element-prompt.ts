/**
 * What the element question panel tells the model about one node: the system prompt with the
 * node's details and its connections, and the questions it suggests.
 */
import type { DiagramEdge, DiagramNode } from '$interfaces/diagram';

const SINGULAR: Record<string, string> = {
	datapoint: 'Data Point',
	component: 'UI Component',
	transform: 'Transform / Logic',
	table: 'Data Table',
	screen: 'Screen',
	image: 'Image'
};

const SOURCES: Record<string, string> = {
	captured: 'Captured (user input)',
	retrieved: 'Retrieved (from data source)',
	inferred: 'Inferred (calculated)'
};

const LOGIC: Record<string, string> = {
	formula: 'Formula / Calculation',
	validation: 'Validation Rule',
	workflow: 'Workflow (multi-step)'
};

const KIND_QUESTIONS: Record<string, string[]> = {
	transform: ['How is this calculated?', 'What feeds into this?', 'What does this produce?'],
	datapoint: ['Where does this data come from?', 'What is this data type?', 'What uses this data?'],
	component: ['What does this show the user?', 'What input does it capture?'],
	table: ['What data is stored here?', 'What columns does it have?'],
	screen: ['What elements are on this screen?', 'What data does this screen display?'],
	image: ['What does this image represent?']
};

/** The questions offered for a node of `kind`. */
export function suggestedQuestions(kind: string | undefined): string[] {
	return ['What is this?', 'How does it work?', ...(KIND_QUESTIONS[kind ?? ''] ?? [])];
}

function text(value: unknown): string {
	return value === undefined || value === null ? '' : String(value);
}

function list(value: unknown): string[] {
	return Array.isArray(value) ? value.map(text) : [];
}

function labelOf(node: DiagramNode | undefined): string {
	return text(node?.data?.label) || 'Untitled';
}

function detailLines(node: DiagramNode): string[] {
	const data = (node.data ?? {}) as Record<string, unknown>;
	const lines: string[] = [];
	const optional = (caption: string, value: string) => {
		if (value) lines.push(caption + value);
	};
	const joined = (caption: string, value: unknown) => optional(caption, list(value).join(', '));
	switch (node.type) {
		case 'datapoint':
			lines.push(`Data type: ${text(data.type)}`);
			lines.push(`Source: ${SOURCES[text(data.source)] ?? text(data.source)}`);
			optional('Source definition: ', text(data.sourceDefinition));
			joined('Constraints: ', data.constraints);
			break;
		case 'transform': {
			lines.push(`Logic type: ${LOGIC[text(data.type)] ?? text(data.type)}`);
			optional('Description: ', text(data.description));
			const content = (data.logic as { content?: unknown } | undefined)?.content;
			optional(
				'Formula / Logic: ',
				typeof content === 'string' ? content : content == null ? '' : JSON.stringify(content)
			);
			joined('Named inputs: ', data.inputs);
			joined('Named outputs: ', data.outputs);
			const members = Array.isArray(data.members) ? data.members : [];
			joined(
				'Workflow steps: ',
				members.map((member) => (member as { name?: unknown } | null)?.name)
			);
			break;
		}
		case 'component':
			optional('Wireframe reference: ', text(data.wireframeRef));
			joined('Displays data: ', data.displays);
			joined('Captures input: ', data.captures);
			break;
		case 'table': {
			lines.push(`Source type: ${text(data.sourceType)}`);
			optional('Endpoint: ', text(data.endpoint));
			const columns = Array.isArray(data.columns) ? data.columns : [];
			if (columns.length > 0) {
				lines.push('Columns:');
				for (const column of columns as { name?: unknown; type?: unknown }[]) {
					lines.push(`  - ${text(column?.name)} (${text(column?.type)})`);
				}
			}
			break;
		}
		case 'screen':
			lines.push(`Screen ID: ${text(data.screenId)}`);
			lines.push(`Regions: ${text(data.regionCount)}`);
			lines.push(`Elements: ${text(data.elementCount)}`);
			break;
		case 'image':
			optional('Label: ', text(data.label));
			lines.push(`Dimensions: ${text(data.width)} x ${text(data.height)}`);
			break;
	}
	return lines;
}

/** The nodes that send data into `node` and those it sends data to, one per edge. */
export function connectionsOf(
	node: DiagramNode,
	nodes: readonly DiagramNode[],
	edges: readonly DiagramEdge[]
): { from: DiagramNode[]; to: DiagramNode[] } {
	const byId = new Map(nodes.map((n) => [n.id, n]));
	const from: DiagramNode[] = [];
	const to: DiagramNode[] = [];
	for (const edge of edges) {
		if (edge.target === node.id && byId.has(edge.source)) from.push(byId.get(edge.source)!);
		if (edge.source === node.id && byId.has(edge.target)) to.push(byId.get(edge.target)!);
	}
	return { from, to };
}

/** The system prompt of a question about `node`. */
export function elementPrompt(
	node: DiagramNode,
	nodes: readonly DiagramNode[],
	edges: readonly DiagramEdge[]
): string {
	const { from, to } = connectionsOf(node, nodes, edges);
	const names = (list: DiagramNode[]) => (list.length ? list.map(labelOf).join(', ') : 'None');
	return [
		'You are a helpful assistant explaining a Pelorant data architecture diagram to a non-technical user.',
		'',
		'Pelorant diagrams show how data flows through an application: where it comes from, how it is transformed, and where it is displayed or stored.',
		'',
		'Answer in plain English. Be concise. Use bullet points where appropriate.',
		'Do not use technical jargon like "node", "edge", "graph", "vertex", or "schema" unless the user specifically asks about the diagram structure.',
		'Instead, refer to elements by their names and describe what they represent in the context of the application.',
		'',
		'ELEMENT BEING DISCUSSED:',
		`Name: ${labelOf(node)}`,
		`Type: ${node.type ? (SINGULAR[node.type] ?? node.type) : 'Unknown'}`,
		...detailLines(node),
		'',
		`Receives data from: ${names(from)}`,
		`Sends data to: ${names(to)}`,
		'',
		'When answering:',
		'- Focus on what this element does in the context of the application',
		'- Explain data relationships in simple terms',
		'- If asked about connections, describe the flow of information',
		'- If asked "what is this?", give a brief summary of the element\'s purpose',
		'- If asked about calculations or formulas, explain them step by step'
	].join('\n');
}
