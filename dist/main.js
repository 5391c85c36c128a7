// The page of the plug-in window; the native interface is wired in as it becomes available.
document.getElementById('status').textContent = 'Ready';
