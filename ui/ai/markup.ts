/**
 * The two markups of chat messages: a pair of double asterisks marks bold text, a pair of
 * backticks inline code. Everything else is plain text, shown as it is (never as HTML).
 */

export interface MarkupPart {
	kind: 'text' | 'bold' | 'code';
	text: string;
}

export function markupParts(content: string): MarkupPart[] {
	const parts: MarkupPart[] = [];
	let plain = '';
	let i = 0;
	const flush = () => {
		if (plain) parts.push({ kind: 'text', text: plain });
		plain = '';
	};
	while (i < content.length) {
		const bold = content.startsWith('**', i);
		const marker = bold ? '**' : content[i] === '`' ? '`' : null;
		const end = marker ? content.indexOf(marker, i + marker.length) : -1;
		if (marker && end > i + marker.length) {
			flush();
			parts.push({ kind: bold ? 'bold' : 'code', text: content.slice(i + marker.length, end) });
			i = end + marker.length;
		} else {
			plain += content[i];
			i += 1;
		}
	}
	flush();
	return parts;
}
