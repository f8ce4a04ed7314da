/**
 * Downloads made from the page: the content gets an address (a temporary one for files made
 * here) and a temporary link with the file name is activated. Used by the diagram and screen
 * files and the canvas PNG.
 */
function follow(fileName: string, address: string): void {
	const link = document.createElement('a');
	link.href = address;
	link.download = fileName;
	link.style.display = 'none';
	document.body.appendChild(link);
	try {
		link.click();
	} finally {
		link.remove();
	}
}

export function downloadFile(
	fileName: string,
	content: Blob | string,
	type = 'application/json'
): void {
	const blob = typeof content === 'string' ? new Blob([content], { type }) : content;
	const address = URL.createObjectURL(blob);
	try {
		follow(fileName, address);
	} finally {
		// The click has handed the address to the download; free it a moment later.
		setTimeout(() => URL.revokeObjectURL(address), 1000);
	}
}

/** A data: URL (the PNG renderer's output) downloaded under a file name. */
export function downloadDataUrl(fileName: string, dataUrl: string): void {
	follow(fileName, dataUrl);
}
