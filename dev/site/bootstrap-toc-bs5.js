// The table of contents that pkgdown's Bootstrap 5 pages style is the one
// bootstrap-toc 1.0 writes: <nav class="nav flex-column"> lists of
// <a class="nav-link">, each deeper list right after the link it belongs
// to. The copy of bootstrap-toc served with the site is 0.4.1, which writes
// Bootstrap 3's <ul><li> lists, whose links run together on one line here;
// these helpers make it write the markup the pages style.
(function() {
  'use strict';
  var helpers = window.Toc.helpers;
  helpers.createNavList = function() {
    return $('<nav class="nav flex-column"></nav>');
  };
  helpers.createChildNavList = function($parent) {
    var $list = this.createNavList();
    if ($parent.is('a')) {
      $parent.after($list);
    } else {
      $parent.append($list);
    }
    return $list;
  };
  helpers.generateNavEl = function(anchor, text) {
    return $('<a class="nav-link"></a>').attr('href', '#' + anchor).text(text);
  };
})();
