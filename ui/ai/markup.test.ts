import { describe, expect, it } from 'vitest';
import { markupParts } from './markup';

describe('message markup', () => {
	it.each([
		['plain', 'Just text.', [{ kind: 'text', text: 'Just text.' }]],
		[
			'bold and code',
			'A **user flow** with `Check()` done',
			[
				{ kind: 'text', text: 'A ' },
				{ kind: 'bold', text: 'user flow' },
				{ kind: 'text', text: ' with ' },
				{ kind: 'code', text: 'Check()' },
				{ kind: 'text', text: ' done' }
			]
		],
		['unpaired markers stay', 'a ** b ` c', [{ kind: 'text', text: 'a ** b ` c' }]],
		['empty pairs stay', '****``', [{ kind: 'text', text: '****``' }]],
		[
			'HTML and other markup are text',
			'<b>x</b> _y_ [z](http://e) **<i>',
			[{ kind: 'text', text: '<b>x</b> _y_ [z](http://e) **<i>' }]
		],
		['code inside bold markers is bold text', '**`a`**', [{ kind: 'bold', text: '`a`' }]]
	])('%s', (_, content, parts) => expect(markupParts(content)).toEqual(parts));
});
