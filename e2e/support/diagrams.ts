// Nodes of the diagrams the end-to-end tests store and open.

/** A data point, captured unless told otherwise. */
export const point = (
	id: string,
	label: string,
	x: number,
	y: number,
	type = 'string',
	source = 'captured'
) => ({
	id,
	type: 'datapoint',
	position: { x, y },
	data: { label, type, source, sourceDefinition: '', constraints: [] }
});

/** A formula transform with no inputs, outputs or content. */
export const formula = (id: string, label: string, x: number, y: number) => ({
	id,
	type: 'transform',
	position: { x, y },
	data: {
		label,
		type: 'formula',
		description: '',
		inputs: [],
		outputs: [],
		logic: { type: 'formula', content: '' }
	}
});
