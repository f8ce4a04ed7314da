// One node of every kind and an edge of every style, for looking at the drawings.
import type { DiagramDocument, DiagramEdge } from '$interfaces/diagram';

const marker = { type: 'arrowclosed', color: '#6b7280', width: 20, height: 20 };

/** A "flows-to" edge from the right of one node to the left of another. */
export function flowEdge(
	id: string,
	source: string,
	target: string,
	extra: Partial<DiagramEdge> = {}
): DiagramEdge {
	return {
		id,
		source,
		target,
		sourceHandle: 'source-right',
		targetHandle: 'target-left',
		type: 'typed',
		markerEnd: marker,
		...extra,
		data: { edgeType: 'flows-to', ...extra.data }
	};
}

const picture =
	'data:image/svg+xml;utf8,' +
	encodeURIComponent(
		'<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900"><rect width="1600" height="900" fill="#e2e8f0"/><rect x="80" y="80" width="1440" height="120" fill="#94a3b8"/><rect x="80" y="260" width="600" height="560" fill="#cbd5e1"/><rect x="740" y="260" width="780" height="560" fill="#cbd5e1"/></svg>'
	);

export function showcase(): DiagramDocument {
	return {
		nodes: [
			{
				id: 'users',
				type: 'table',
				position: { x: 0, y: 0 },
				data: {
					label: 'users',
					sourceType: 'database',
					endpoint: 'postgres://db.internal:5432/app/users',
					columns: [
						{ name: 'id', type: 'string' },
						{ name: 'email', type: 'string' },
						{ name: 'age', type: 'number' },
						{ name: 'active', type: 'boolean' },
						{ name: 'profile', type: 'object' },
						{ name: 'tags', type: 'array' },
						{ name: 'notes', type: 'tbd' },
						{ name: 'created', type: 'string' },
						{ name: 'updated', type: 'string' },
						{ name: 'deleted', type: 'boolean' }
					]
				}
			},
			{
				id: 'email',
				type: 'datapoint',
				position: { x: 300, y: 0 },
				data: {
					label: 'email',
					type: 'string',
					source: 'retrieved',
					sourceDefinition: 'users.email',
					constraints: ['required', 'email']
				}
			},
			{
				id: 'age',
				type: 'datapoint',
				position: { x: 300, y: 150 },
				data: { label: 'Age in years', type: 'number', source: 'inferred', sourceDefinition: '' }
			},
			{
				id: 'name',
				type: 'datapoint',
				position: { x: 300, y: 280 },
				data: { label: 'Full name', type: 'string', source: 'captured' }
			},
			{
				id: 'form',
				type: 'component',
				position: { x: 600, y: 0 },
				data: {
					label: 'Sign-up form',
					wireframeRef: 'WF-12',
					displays: ['email'],
					captures: ['name', 'age']
				}
			},
			{
				id: 'check',
				type: 'transform',
				position: { x: 600, y: 170 },
				data: {
					label: 'Check age',
					type: 'validation',
					description: 'At least 18',
					inputs: ['age'],
					outputs: ['ok']
				}
			},
			{
				id: 'score',
				type: 'transform',
				position: { x: 600, y: 340 },
				data: { label: 'Score', type: 'formula', inputs: ['age'], outputs: ['score'] }
			},
			{
				id: 'onboarding',
				type: 'transform',
				position: { x: 900, y: 170 },
				data: {
					label: 'Onboarding',
					type: 'workflow',
					description: 'From sign-up to first use',
					members: [
						{ name: 'Check age', transformId: 'check', logicType: 'validation' },
						{ name: 'Score', transformId: 'score', logicType: 'formula' },
						{ name: 'Send mail', logicType: 'workflow' },
						{ name: 'Wait' },
						{ name: 'Remind' },
						{ name: 'Welcome' },
						{ name: 'Survey' },
						{ name: 'Close' }
					]
				}
			},
			{
				id: 'screen',
				type: 'screen',
				position: { x: 900, y: 0 },
				data: { label: 'Sign-up screen', screenId: 'screen-1', regionCount: 1, elementCount: 1 }
			},
			{
				id: 'customer',
				type: 'actor',
				position: { x: 0, y: 420 },
				data: { label: 'Customer', actorType: 'user' }
			},
			{
				id: 'assistant',
				type: 'actor',
				position: { x: 150, y: 420 },
				data: { label: 'Assistant', actorType: 'ai' }
			},
			{
				id: 'partner',
				type: 'actor',
				position: { x: 300, y: 420 },
				data: { label: 'Payment provider', actorType: 'third-party' }
			},
			{
				id: 'someone',
				type: 'actor',
				position: { x: 450, y: 420 },
				data: { label: 'Someone', actorType: 'tbd' },
				class: 'pinned'
			},
			{
				id: 'wire',
				type: 'image',
				position: { x: 1200, y: 0 },
				data: { label: 'Sign-up wireframe', url: picture, width: 1600, height: 900, opacity: 0.9 }
			}
		],
		edges: [
			flowEdge('e-users-email', 'users', 'email'),
			flowEdge('e-email-form', 'email', 'form', { data: { label: 'shown' } }),
			flowEdge('e-age-check', 'age', 'check', { selected: true }),
			flowEdge('e-check-score', 'check', 'score'),
			flowEdge('e-name-form', 'name', 'form', { data: { _liveInserted: true } }),
			flowEdge('e-form-screen', 'form', 'screen')
		]
	};
}
