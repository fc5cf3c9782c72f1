// A classic script in the head, so it runs before the page is first laid out. The font stacks
// differ by system (app.css): naming fonts the system lacks is not free, since WebKitGTK asks
// fontconfig for every missing family at every weight the page uses, and the Windows families
// first in the stack made the first paint of the list about 130 ms slower on Linux.
document.documentElement.dataset.platform = /\bWindows\b/.test(navigator.userAgent) ? 'windows' : 'other';
